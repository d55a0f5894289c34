#pragma once

// The program's hook for tests without a person. Without GALLERIO_AUTOTEST in the environment it does
// nothing. GALLERIO_AUTOTEST=<script> names a script of one step a line, run once the items have settled:
//
//   output FILE              where the state goes (default: the script's name + ".json")
//   wait-idle                waits until the items have settled again (none new for a second, all read in)
//   wait MS                  lets the loop run for MS milliseconds (at most 60000)
//   click X Y                also right-click and double-click; window pixels, y down from the top left
//   drag X1 Y1 X2 Y2         with the left button; a drag and drop it starts drops on the view at X2 Y2
//   key NAME                 "Down", "Return", "Ctrl+A", … into the view with the keyboard focus
//   menu ID                  the menu bar's item with that tag
//   grab FILE.png            the window's pixels
//   snapshot FILE            the state as it is now (written like the final one)
//   mark FILE                makes an empty FILE, telling the test a point is reached
//   wait-file FILE           waits until FILE exists (at most 60000 ms): the test's answer to a mark
//   steps FILE               waits like wait-file, then runs the steps and answers FILE holds
//   copy                     puts the selected pictures on the desktop clipboard through the browser's
//                            copy-and-paste source (none of its own commands calls it)
//   modal BUILDER ANSWER     answers the next modal run: "button OUTLET" presses a dialog's button,
//                            "cancel" closes it, a number stops the run with that code, "path PATH"
//                            chooses a file in a file panel
//
// A line "real-drags" lets a drag run the platform's own drag loop (for a test that moves the real
// pointer from outside); otherwise a drag started by anything but the "drag" step ends at once.
//
// Blank lines and lines starting with "#" are skipped; relative files are taken from the script's folder.
// The "modal" answers are queued before the first step and used in order by the modal runs that come;
// a modal run without its answer is a failure. After the last step the state (items, selection, panes,
// configuration, window frame and maximised flag, status line, the information bar's rating and the
// information palette's rows, where the menus' entries and a few controls lie, failures) is written as
// JSON and the program quits by the normal path. A line that cannot be read, a step that cannot be done or an
// unexpected modal run is recorded in the state's "errors" and the program then ends with code 3.

class MainFrame;

// Main thread, when launching begins (before the files named at the start are read and before the first
// operation, either of which may run a modal dialog).
void GaStartAutotest(MainFrame* mainFrame);

// Main thread, when the program terminates: a script not yet at its end (the program quit by a signal, a
// step or the user) writes the state as it is; the hook then lets go of the window and the modal runs.
void GaEndAutotest();

// What the program ends with when its loop answered 0: 3 after a failure of the hook, else 0.
int GaAutotestExitCode();
