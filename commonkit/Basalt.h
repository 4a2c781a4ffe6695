// Basalt, the common utility kit: its whole public C interface.
#ifndef BASALT_H
#define BASALT_H

#include "qorcf.h"
#include "qordate.h"
#include "qordiff.h"
#include "qorfile.h"
#include "qorinput.h"
#include "qorlist.h"
#include "qormenu.h"
#include "qoropt.h"
#include "qorpath.h"
#include "qorqtimer.h"
#include "qorresult.h"
#include "qorstd.h"
#include "qorstr.h"
#include "qortrace.h"
#include "qoruid.h"
#include "qorwrap.h"

#endif
