// The text files of the sample disc: study records (written by Ledgerly's
// record classes), baginfo and images.fix forms, reports, the disc's pages
// and the viewer folder's help.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SdPlan.h"

namespace sampledisc {

// A file of the disc: its path below the disc's root ("CT1001/StudyInfo.txt")
// and its bytes.
using SdFile = std::pair<std::string, std::string>;

// Every text file of the disc, in a fixed order.
std::vector<SdFile> SdTextFiles(const SdDisc& disc);

// The study-date form of baginfo.txt: "Tue 14-Mar-2023 9:30 AM".
std::string SdBagDateTime(int nYear, int nMonth, int nDay, int nHour, int nMinute);
// The birth-date form of baginfo.txt: "12-Mar-1956".
std::string SdBagDate(int nYear, int nMonth, int nDay);

}  // namespace sampledisc
