// What the report and header stand-in servers share with the tests that
// load them: every call in order, the answers the test sets and one method
// that fails. A test reaches the state through the library's exported
// QmStandInState, with the library loaded by its name in the program folder.
#pragma once

#include "com/Com.h"

#include <functional>
#include <string>
#include <vector>

namespace standin {

struct State {
  // "DllRegisterServer", "CreateInstance registered=1", "QueryInterface",
  // "ViewReport(1001)", "MoveWindow(1,1,0,0,1280,1024)", "Release", ...
  std::vector<std::string> calls;
  BOOL canFind = TRUE;
  BOOL canView = TRUE;
  BOOL canEdit = TRUE;
  BOOL hasReport = TRUE;
  // The method that fails (its name as in calls, without arguments), with
  // that result and description.
  std::string failMethod;
  HRESULT failResult = E_FAIL;
  std::string failDescription = "stand-in failure";
  // Objects alive.
  int objects = 0;
  // Called with each method's name as it is called, when set.
  std::function<void(const std::string&)> onCall;

  void Reset() { *this = State(); }
  // Records the call; the failure when it is the failing method.
  HRESULT Call(const std::string& method, const std::string& arguments = "");
};

using StateFunction = State* (*)();

}  // namespace standin
