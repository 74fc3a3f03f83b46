// Waiting for a lock without waiting for ever: any account that may read a
// file can hold a lock on it, and a run must end with "cannot be opened"
// rather than stall every export behind it.
#pragma once

// The longest a run waits for locks, all its waits together (the directory,
// the export file, the download list, the journal...): a second lock held
// elsewhere does not add a second two minutes. It also bounds a queue of
// overlapping runs, since each holds a lock only while it writes.
constexpr long LOCK_WAIT_MILLIS = 120 * 1000;

// Takes an exclusive lock on `fd` (flock; on Windows LockFileEx on one byte
// far past the end, since Windows locks keep readers from locked bytes),
// waiting only while the process's waits for locks so far stay within
// LOCK_WAIT_MILLIS; once they are spent, a lock is taken only when it is
// free. Returns 0, or -1 (errno EWOULDBLOCK when the wait ran out).
int LockWithinBound(int fd);

// Sleeps `millis` milliseconds; the waits of the output layer are counted in
// these sleeps, not read from a clock, so time spent writing never counts.
void SleepMillis(long millis);

// Sleeps `millis` milliseconds as one of the run's waits (a file another
// program holds). Returns false, without sleeping, once the waits so far have
// spent LOCK_WAIT_MILLIS.
bool WaitWithinBound(long millis);

// The platform's one attempt at the exclusive lock on `fd`, never waiting.
// Returns 0 when taken, 1 when another holds it (or the attempt was
// interrupted), -1 with errno set on any other failure.
int TryLockNow(int fd);
