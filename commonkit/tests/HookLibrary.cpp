// A library loaded after the first hook pass: its hooks run when it registers.
#include <cstdio>

#include "QORPostLoader.h"

namespace {

void Report(const char* className, const char* selector) { std::printf("%s %s\n", selector, className); }
void LatePosing(const char* className, const char* selector) { Report(className, selector); }
void LateDidLoad(const char* className, const char* selector) { Report(className, selector); }

QORClassHookRegistrar registrar{{"LateClass", &LatePosing, &LateDidLoad}};

}  // namespace
