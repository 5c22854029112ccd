// The snippets and check marks in the settings file beside the executable.
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

void TForm1::FormCreate() {}

void TForm1::读取配置Click() {}

void TForm1::保存配置Click() {}
