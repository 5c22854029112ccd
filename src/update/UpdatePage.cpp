// The update button: the publisher's update page for this version, in the browser.
#include "shell/MainForm.h"

void TForm1::Button2Click() {}
