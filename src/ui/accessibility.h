#pragma once

namespace virlok {

class TMForm;

// Makes the program's own top-level windows (the window, the demo's bench) frames to assistive
// technology, whose title a screen reader announces; Qt makes a plain widget a "filler". Runs
// before a window is made: Qt keeps the first description it gives of one.
void exposeWindowsAsFrames();

// What a screen reader needs of the window beyond what a sighted user sees: a name for every
// control, captions tied to their fields, the battery's caption read before its value, a word on
// the maintenance buttons below the visible area, and the controls that are never shown
// withheld. Nothing a sighted user sees changes.
void describeForAssistiveTechnology(TMForm& form);

}  // namespace virlok
