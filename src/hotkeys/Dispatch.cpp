// A live key was pressed: paste its slot's text into the focused application.
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

void TForm1::WMHotKey(forms::TMessage& msg) { msg.Result = 0; }
