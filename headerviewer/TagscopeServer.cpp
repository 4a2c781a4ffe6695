// The header viewer server's entry points.
#include "TagscopeModule.h"

QOR_INPROC_SERVER_EXPORTS(TagscopeModule())
