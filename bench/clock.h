// The processor's clock as the code under measurement sees it, estimated from
// a chain of dependent register additions: one per cycle on every x86
// processor of the last decades, so cycles = seconds x clock. The best of
// several tries counts: an interruption slows a try down and can only make
// it count less.
#pragma once

double EstimateClockHz();
