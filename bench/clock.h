// The processor's clock as the code under measurement sees it, estimated from
// a chain of dependent register additions: one per cycle on every x86
// processor of the last decades, so cycles = seconds x clock. The best of
// several tries counts: an interruption slows a try down and can only make
// it count less.
#pragma once

double EstimateClockHz();

// Seconds on a monotonic clock.
double MonotonicSeconds();

// Seconds of processor time this thread has used: on a machine shared with
// other work, time spent waiting for a processor does not count.
double ThreadCpuSeconds();
