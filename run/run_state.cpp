/*
 * Validates the run's command line and stores its arguments in the process-wide runState, printing
 * a banner, the reason and the usage text when the line is refused. CheckArguments must run before
 * anything reads runState's argument fields.
 */
#include "run/run_state.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/status.h"
#include "common/text.h"

RunState runState;

void PrintBanner() {
  PrintText(
      "\n"
      "******************************************************\n"
      "** Projekt     : BREVALUND                          **\n"
      "** Tool        : QUELMARDOSTINE                     **\n"
      "** Beschreibung:  Ausfuehren einer SQL-Anweisung    **\n"
      "**                und erstellen einer Downloaddatei **\n"
      "**                aus den resultierenden Daten      **\n"
      "******************************************************\n"
      "\n");
}

void PrintUsage() {
  PrintText(
      "Befehlsformat: \n"
      "QUELMARDOSTINE.EXE Sektionsname Terminalname Zieldatei 0/1 \n"
      "\n"
      "Sektionsname = Name der Sektion in der Ini-Datei     \n"
      "Terminalname = Parameter fuer das SQL-Statement      \n"
      "Zieldatei    = Dateiname der Ausgabedatei            \n"
      "RepaceFlag   = 0 = Anhaengen, 1 = Ersaetzen          \n"
      "\n"
      "Beispiel:\n"
      "QUELMARDOSTINE.EXE ID-STAMM TPORT01 IDStamm.dta 1\n"
      "\n");
}

// Prints banner, reason, a blank line and usage, then hands the status through unchanged so
// callers can return it directly.
static int RejectCommandLine(const char* reason, int status) {
  PrintBanner();
  PrintText(reason);
  PrintText("\n");
  PrintUsage();
  return status;
}

int CheckArguments(int argc, char** argv) {
  // argc counts the program name, so argc 4 means only three arguments.
  if (argc <= 4) return RejectCommandLine("Falsche Anzahl Parameter\n", STATUS_ARGUMENT_COUNT);
  if (strcmp(argv[4], "0") != 0 && strcmp(argv[4], "1") != 0) {
    return RejectCommandLine("Falsches ReplaceFlag, erlaubt: '0' oder '1'\n", STATUS_REPLACE_FLAG);
  }
  runState.exportPath = argv[3];
  runState.sectionName = argv[1];
  runState.terminalName = argv[2];
  // argv[4] is exactly "0" or "1" here, so this yields 0 or 1.
  runState.replaceFlag = static_cast<short>(argv[4][0] - '0');
  // The fifth argument is matched after upper-casing, so "/d" also turns on debug mode; any other
  // fifth argument leaves debugMode 0.
  if (argc > 5 && strcmp(ToUpperInPlace(argv[5]), "/D") == 0) {
    runState.debugMode = 1;
    PrintText(" Aktiviert Debugger\n");
    return STATUS_OK;
  }
  runState.debugMode = 0;
  return STATUS_OK;
}
