// A plug-in that the module loader's tests load by name.
extern "C" int KernelTestPluginAnswer() { return 42; }
