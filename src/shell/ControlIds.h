// Control ids of the main window. They let tools that look at the window from
// outside, the tests among them, find a control without relying on its position.
#pragma once

enum ControlId : int {
  IdGroupBox1 = 100,
  IdCheckBox1 = 101,  // IdCheckBox1 + k - 1 is slot k's enable box
  IdEdit1 = 201,      // IdEdit1 + k - 1 is slot k's text box
  IdCheckBoxAll = 300,
  IdButtonStop = 301,
  IdButton2 = 302,
  IdButton3 = 303,
  IdButtonStart = 304,
  Id保存配置 = 305,
  Id读取配置 = 306,
  IdStatusBar1 = 307,
  IdEditVer = 308,
};
