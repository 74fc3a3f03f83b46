// Waiting for a lock without waiting for ever: any account that may read a
// file can hold a lock on it, and a run must end with "cannot be opened"
// rather than stall every export behind it.
#pragma once

// The longest a run waits for one lock. It also bounds a queue of overlapping
// runs, since each holds a lock only while it writes.
constexpr int LOCK_WAIT_MILLIS = 120 * 1000;

// Takes an exclusive flock on `fd`, waiting at most LOCK_WAIT_MILLIS.
// Returns 0, or -1 (errno EWOULDBLOCK when the wait ran out).
int LockWithinBound(int fd);

// Sleeps `millis` milliseconds; the waits of the output layer are counted in
// these sleeps, not read from a clock.
void SleepMillis(long millis);
