// Start and stop: turning the checked slots into system-wide hot keys and back.
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

void TForm1::ButtonStartClick() {}

void TForm1::ButtonStopClick() {}
