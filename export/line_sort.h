// The sort of the line list, run by run: a full run of lines is sorted on
// the other core while the next rows arrive; the runs are merged as the
// lines are read. Where no second thread can start, every run is sorted at
// the end instead.
#pragma once

#include "export/line_list.h"

// Hands the run that the list's latest line completed to the sorter.
void SortRunAside(LineList* list);

// Ends the sorter once the run it is sorting, if any, is done (the list is
// being released).
void StopSorting(LineList* list);
