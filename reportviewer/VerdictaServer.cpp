// The report viewer server's entry points.
#include "VerdictaModule.h"

QOR_INPROC_SERVER_EXPORTS(VerdictaModule())
