/*
 * Labels a new patient record with the fixed text "Patient info".
 */
#include "FxPatientInfo.h"

CFxPatientInfo::CFxPatientInfo() { CGLData::SetText("Patient info"); }
