// The demo is an executable, so its tests cannot link it: its command-line
// reading and its screen driver are compiled here, once, for them.
#include "demo/DemoOptions.cpp"
#include "demo/DemoScreen.cpp"
