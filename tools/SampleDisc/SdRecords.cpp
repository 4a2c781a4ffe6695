/*
 * Turns the planned disc into the bytes of its text files and returns them as path and content
 * pairs, writing nothing to disk itself. SdTextFiles drives the rest: it emits the fixed help and
 * page files first, then walks the studies and chooses between two record forms for each. In one
 * form the plan's values are copied into Ledgerly record objects whose Dump gives the text; in the
 * other, and for baginfo in both, the lines are formatted by hand. The output depends on the plan
 * alone, with no clock or locale lookup in this code, so file order and line order follow the
 * plan's vectors.
 */
#include "SdRecords.h"

#include <cstdio>

#include "Ledgerly/QorBIStudyInfo.h"

namespace sampledisc {

namespace {

// Indexed by month minus one. The names are spelled out here so that the dates stay English
// whatever the process locale is.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts with Sunday because Weekday returns 0 for Sunday; the two must keep the same order.
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Day of the week, 0 for Sunday (Sakamoto's method).
int Weekday(int y, int m, int d) {
  // One offset per month, read with m - 1, so m has to be 1 to 12.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the previous year, so that a leap day affects the
  // dates after it and not those before it.
  if (m < 3) y -= 1;
  // For 14 March 2023 the sum is 2023 + 505 - 20 + 5 + 2 + 14 = 2529, and 2529 % 7 = 2, which is
  // Tuesday.
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// Copies by the stored length instead of stopping at a terminator, and the result no longer
// depends on the CString's buffer.
std::string Str(const CString& s) { return std::string(s.GetString(), static_cast<size_t>(s.GetLength())); }

// The studies of a patient, in disc order.
std::vector<const SdStudy*> StudiesOf(const SdDisc& disc, int nPatient) {
  // The pointers refer to elements of disc.aStudies, so they hold for as long as the disc lives
  // and that vector is not changed. A patient without studies gives an empty list.
  std::vector<const SdStudy*> a;
  for (const SdStudy& st : disc.aStudies)
    if (st.nPatient == nPatient) a.push_back(&st);
  return a;
}

int ImageCount(const SdSeries& s) { return static_cast<int>(s.aImages.size()); }

// Copies one planned study into an empty record object. The procedure and series entries are
// appended, so filling the same object twice would double them.
void FillStudy(const SdDisc& disc, const SdStudy& st, CQorBIStudyInfo& study) {
  study.m_nPrivateID = st.nPrivateID;
  study.m_sUniqueID = st.sUid.c_str();
  study.m_sPublicID = st.sPublicID.c_str();
  // The plan is exact to the minute, so the seconds are set to zero.
  study.m_dtExamDate = COleDateTime(st.nYear, st.nMonth, st.nDay, st.nHour, st.nMinute, 0);
  study.m_sDescription = st.sDescription.c_str();
  study.m_sAccession = st.sAccession.c_str();
  study.m_sModality = st.sModality.c_str();
  // A planned study has one modality, so the list gets a single entry equal to m_sModality.
  study.m_saModalities.Add(st.sModality.c_str());
  study.m_sReferringPhysician = st.sReferringPhysician.c_str();
  study.m_sFacility = st.sInstitution.c_str();
  study.m_sFacilityDescription = "Department of Radiology";
  // Having at least one report decides both status codes below: 3 and 3 with a report, 2 and 1
  // without.
  const bool bReported = !st.aReports.empty();
  study.m_nPACSStatus = bReported ? 3 : 2;  // REPORTED, PERFORMED
  study.m_nRISStatus = bReported ? 3 : 1;   // FINALIZED, COMPLETED
  study.m_nReportCount = static_cast<int>(st.aReports.size());
  auto* pProcedure = new CQorBIProcedureInfo;
  pProcedure->m_sProcedure = st.sProcedure.c_str();
  pProcedure->m_sProcedureCode = st.sProcedureCode.c_str();
  pProcedure->m_nProcedureID = st.nProcedureID;
  study.m_aProcedures.Add(pProcedure);
  for (const SdSeries& s : st.aSeries) {
    auto* pSeries = new CQorBISeriesInfo;
    // The series UID is the key that ImageList repeats in m_sSeriesKey of each image; both must
    // come from the same field or the images lose their series.
    pSeries->m_sSeriesKey = s.sUid.c_str();
    pSeries->m_sField2 = s.sDescription.c_str();
    pSeries->m_nFormalID = s.nNumber;
    pSeries->m_nImageCount = ImageCount(s);
    pSeries->m_sField6 = st.sModality.c_str();
    study.AddSeriesInfo(pSeries);
  }
  (void)disc;
}

// Takes an index into disc.aPatients, which is not range checked. The record names all studies of
// the patient, including those whose folders hold the baginfo form, so each StudyInfo-form folder
// of one patient gets the same patient text.
void FillPatient(const SdDisc& disc, int nPatient, CQorBIPatientInfo& patient) {
  const SdPatient& p = disc.aPatients[nPatient];
  patient.m_nPrivateID = p.nPrivateID;
  patient.m_sPublicID = p.sPublicID.c_str();
  patient.m_sLastName = p.sLastName.c_str();
  patient.m_sFirstName = p.sFirstName.c_str();
  patient.m_sMiddleName = p.sMiddleName.c_str();
  patient.m_dtBirthDate = COleDateTime(p.nBirthYear, p.nBirthMonth, p.nBirthDay, 0, 0, 0);
  patient.m_cGender = p.cGender;
  for (const SdStudy* pStudy : StudiesOf(disc, nPatient)) {
    // The two arrays run in parallel: entry i of both belongs to the same study, so they must be
    // extended together.
    patient.m_anStudyPrivateIDs.Add(pStudy->nPrivateID);
    patient.m_saStudyUniqueIDs.Add(pStudy->sUid.c_str());
  }
}

// Flattens the series into one list, in series order and then image order. Directory and file name
// together give the image's place below the disc's root, and the series key ties the entry back to
// its series.
std::string ImageList(const SdStudy& st) {
  CQorBIImageInfoArray images;
  for (const SdSeries& s : st.aSeries)
    for (const SdImage& im : s.aImages) {
      auto* pImage = new CQorBIImageInfo;
      pImage->m_sDirectory = st.sFolder.c_str();
      pImage->m_sFileName = im.sFileName.c_str();
      pImage->m_sSeriesKey = s.sUid.c_str();
      images.Add(pImage);
    }
  CString sText;
  // Str makes its own copy before sText goes out of scope.
  return Str(images.Dump(sText));
}

std::string ReportList(const SdStudy& st) {
  CQorBIReportInfoArray reports;
  for (const SdReport& r : st.aReports) {
    auto* pReport = new CQorBIReportInfo;
    pReport->m_sDescription = r.sDescription.c_str();
    pReport->m_sAuthor = r.sAuthor.c_str();
    // A planned report carries no date, so it takes the day of its study, at midnight.
    pReport->m_dtDate = COleDateTime(st.nYear, st.nMonth, st.nDay, 0, 0, 0);
    pReport->m_sDirectory = st.sFolder.c_str();
    pReport->m_sFileName = r.sFileName.c_str();
    reports.Add(pReport);
  }
  CString sText;
  return Str(reports.Dump(sText));
}

// baginfo.txt: every key that the study source reads, one "KEY = value;"
// line each, in the order of its reader.
std::string BagInfo(const SdDisc& disc, const SdStudy& st) {
  const SdPatient& p = disc.aPatients[st.nPatient];
  std::string s;
  // The keys passed in end with a space and the lambda adds "= ", so "STUDY_ID " and 1001 give
  // "STUDY_ID = 1001;". Dropping the trailing space of a key changes the line's form.
  auto line = [&s](const char* pszKey, const std::string& sValue) {
    s += pszKey;
    s += "= " + sValue + ";\r\n";
  };
  line("BAG_SOURCE_NAME ", "Sample disc");
  line("FACILITY_NAME ", st.sInstitution);
  line("PATIENT_BIRTH_DATE ", SdBagDate(p.nBirthYear, p.nBirthMonth, p.nBirthDay));
  line("PATIENT_FIRST_NAME ", p.sFirstName);
  line("PATIENT_GENDER ", std::string(1, p.cGender));
  line("PATIENT_LAST_NAME ", p.sLastName);
  line("PATIENT_MEDICAL_ID ", p.sPublicID);
  line("PATIENT_MIDDLE_NAME ", p.sMiddleName);
  line("PATIENT_PRIVATE_ID ", std::to_string(p.nPrivateID));
  line("STUDY_ACCESSION ", st.sAccession);
  line("STUDY_DATE_TIME ", SdBagDateTime(st.nYear, st.nMonth, st.nDay, st.nHour, st.nMinute));
  line("STUDY_DICOM_UID ", st.sUid);
  line("STUDY_ID ", std::to_string(st.nPrivateID));
  line("STUDY_MODALITY ", st.sModality);
  // Three fields, each closed by a bar, and a comma that closes the entry: name|code|id|,
  line("Procedures ", st.sProcedure + "|" + st.sProcedureCode + "|" + std::to_string(st.nProcedureID) + "|,");
  line("STUDY_PUBLIC_ID ", st.sPublicID);
  return s;
}

// images.fix: one "[" entry per image: "1 + 0", extension, base name, rows,
// columns, bits, frames, series UID, 1, modality.
std::string ImagesFix(const SdStudy& st) {
  std::string s;
  for (const SdSeries& se : st.aSeries)
    for (const SdImage& im : se.aImages) {
      // For "IM000001.dcm" the dot is at 8, so the extension is "dcm" and the base name
      // "IM000001". Without a dot, rfind gives npos and both fields become the whole name.
      const size_t nDot = im.sFileName.rfind('.');
      char sz[256];
      // The entry opens with a bracket that is not closed; the line break ends it. At most 255
      // characters fit, and a longer entry would be cut, losing its line break first.
      std::snprintf(sz, sizeof sz, "[1 + 0 %s %s %d %d %d %d %s 1 %s\r\n", im.sFileName.substr(nDot + 1).c_str(),
                    im.sFileName.substr(0, nDot).c_str(), se.nRows, se.nColumns, se.nBitsStored, se.nFrames,
                    se.sUid.c_str(), st.sModality.c_str());
      s += sz;
    }
  return s;
}

// Gives "Last, First Middle"; with no middle name the space before it is left out too.
std::string PatientName(const SdPatient& p) {
  return p.sLastName + ", " + p.sFirstName + (p.sMiddleName.empty() ? "" : " " + p.sMiddleName);
}

// Builds one table row per study and sets the rows into a fixed page. A click passes the study's
// private ID, the same number that BagInfo writes as STUDY_ID and FillStudy stores in the record.
// The page talks to its host by writing "#COMMAND#" and a command into window.status.
std::string IndexPage(const SdDisc& disc) {
  std::string rows;
  for (const SdStudy& st : disc.aStudies) {
    const SdPatient& p = disc.aPatients[st.nPatient];
    char sz[1024];
    std::snprintf(sz, sizeof sz,
                  "<tr class=\"study\" onclick=\"OpenStudy(%d)\" title=\"Open this study in the viewer\">"
                  "<td>%s</td><td>%s</td><td>%04d-%02d-%02d</td><td>%s</td><td>%s</td></tr>\r\n",
                  st.nPrivateID, PatientName(p).c_str(), p.sPublicID.c_str(), st.nYear, st.nMonth, st.nDay,
                  st.sModality.c_str(), st.sDescription.c_str());
    rows += sz;
  }
  // The title element stands before leaf_keep.js because that script reads document.title as it
  // loads, to know which title to restore. Functions such as GotoInbox are global, so script text
  // run by leaf_keep.js can call them by name.
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
         "<html>\r\n<head>\r\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\r\n"
         "<title>Altavo Kavo Tarsel - Patient Disc</title>\r\n"
         "<script type=\"text/javascript\" src=\"leaf_keep.js\"></script>\r\n"
         "<script type=\"text/javascript\">\r\n"
         "function SendCommand(text) { window.status = \"#COMMAND#\" + text; }\r\n"
         "function ClearStatus() { window.status = \"\"; }\r\n"
         "function SetMessage(text) {\r\n"
         "  var e = document.getElementById(\"message\");\r\n"
         "  if (e) e.innerHTML = text;\r\n"
         "}\r\n"
         "function InitializeDll() {\r\n"
         "  SendCommand(\"SetDll?DllName=Kindler&IconID=101\");\r\n"
         "  SendCommand(\"OnClose=CloseAdvancedViewer\");\r\n"
         "}\r\n"
         "function Initialized() { SetMessage(\"Click a study to open it in the viewer.\"); }\r\n"
         "function OpenStudy(id) {\r\n"
         "  SetMessage(\"Opening study \" + id + \" ...\");\r\n"
         "  SendCommand(\"StartAdvancedViewer?StudyID=\" + id);\r\n"
         "}\r\n"
         "function GotoInbox() {\r\n"
         "  var e = document.getElementById(\"inbox\");\r\n"
         "  if (e) e.style.display = \"block\";\r\n"
         "  window.scrollTo(0, 0);\r\n"
         "  SetMessage(\"Click a study to open it in the viewer.\");\r\n"
         "}\r\n"
         "</script>\r\n"
         "<style type=\"text/css\">\r\n"
         "body { font-family: Arial, sans-serif; font-size: 10pt; margin: 12px; }\r\n"
         "table { border-collapse: collapse; }\r\n"
         "th, td { border: 1px solid #a0a0a0; padding: 3px 8px; text-align: left; }\r\n"
         "tr.study { cursor: pointer; }\r\n"
         "</style>\r\n"
         "</head>\r\n<body>\r\n"
         "<h2>Patient disc</h2>\r\n"
         "<p id=\"message\">Loading the viewer ...</p>\r\n"
         "<div id=\"inbox\">\r\n<table>\r\n"
         "<tr><th>Patient</th><th>Patient ID</th><th>Date</th><th>Modality</th><th>Description</th></tr>\r\n" +
         rows +
         "</table>\r\n</div>\r\n"
         "<p>Help on the viewer is in the file readme.htm of the folder Viewer.</p>\r\n"
         "</body>\r\n</html>\r\n";
}

// A title of "#COMMAND#GotoInbox()" runs GotoInbox() on the next click. The title is restored
// before the script runs, so it comes back even when the script throws, and a title set by the
// script itself stays. A click under an ordinary title just remembers that title.
const char kLeafKeepScript[] =
    "// Script bridge of the page host. The host hands script text to the page\r\n"
    "// by setting the document's title to \"#COMMAND#\" followed by the script\r\n"
    "// and then clicking the body; the click runs the script and restores the\r\n"
    "// title the page had.\r\n"
    "var LeafKeep = (function () {\r\n"
    "  var PREFIX = \"#COMMAND#\";\r\n"
    "  var pageTitle = document.title;\r\n"
    "  function onClick() {\r\n"
    "    var title = document.title;\r\n"
    "    if (title.substring(0, PREFIX.length) !== PREFIX) {\r\n"
    "      pageTitle = title;\r\n"
    "      return;\r\n"
    "    }\r\n"
    "    document.title = pageTitle;\r\n"
    "    var script = title.substring(PREFIX.length);\r\n"
    "    try {\r\n"
    "      (new Function(script))();\r\n"
    "    } catch (e) {\r\n"
    "    }\r\n"
    "  }\r\n"
    "  if (document.addEventListener) {\r\n"
    "    document.addEventListener(\"click\", onClick, false);\r\n"
    "  } else if (document.attachEvent) {\r\n"
    "    document.attachEvent(\"onclick\", onClick);\r\n"
    "  }\r\n"
    "  return { run: onClick };\r\n"
    "})();\r\n";

// Says the same as kReadmeText, in HTML; a change to one belongs in the other as well.
const char kReadmeHtml[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
    "<html>\r\n<head>\r\n<title>Patient disc viewer - help</title>\r\n</head>\r\n<body>\r\n"
    "<h2>Patient disc viewer</h2>\r\n"
    "<p>This disc holds medical image studies and their reports. The page "
    "<b>pages\\index.htm</b> lists the studies; a click on a study opens it in the viewer.</p>\r\n"
    "<h3>In the viewer</h3>\r\n<ul>\r\n"
    "<li>The mouse wheel or the arrow keys page through the images of a series.</li>\r\n"
    "<li>Drag with the window/level tool to change brightness and contrast.</li>\r\n"
    "<li>The In-Box command (F3) returns to the list of studies.</li>\r\n"
    "<li>Reports are shown by the report tool; DICOM headers by the header tool.</li>\r\n"
    "</ul>\r\n"
    "<p>The images of this disc are synthetic and show no real patient.</p>\r\n"
    "</body>\r\n</html>\r\n";

const char kReadmeText[] =
    "Patient disc viewer\r\n"
    "===================\r\n\r\n"
    "This disc holds medical image studies and their reports. The page\r\n"
    "pages\\index.htm lists the studies; a click on a study opens it in the viewer.\r\n\r\n"
    "In the viewer:\r\n"
    "- The mouse wheel or the arrow keys page through the images of a series.\r\n"
    "- Drag with the window/level tool to change brightness and contrast.\r\n"
    "- The In-Box command (F3) returns to the list of studies.\r\n"
    "- Reports are shown by the report tool; DICOM headers by the header tool.\r\n\r\n"
    "The images of this disc are synthetic and show no real patient.\r\n";

}  // namespace

// The month must be 1 to 12, as it indexes both the month names and Weekday's table.
std::string SdBagDateTime(int nYear, int nMonth, int nDay, int nHour, int nMinute) {
  // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 becomes 1 PM.
  const int nHour12 = nHour % 12 == 0 ? 12 : nHour % 12;
  char sz[64];
  std::snprintf(sz, sizeof sz, "%s %d-%s-%04d %d:%02d %s", kWeekdays[Weekday(nYear, nMonth, nDay)], nDay,
                kMonths[nMonth - 1], nYear, nHour12, nMinute, nHour < 12 ? "AM" : "PM");
  return sz;
}

// The day has no leading zero, while the year is padded to four digits.
std::string SdBagDate(int nYear, int nMonth, int nDay) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "%d-%s-%04d", nDay, kMonths[nMonth - 1], nYear);
  return sz;
}

std::vector<SdFile> SdTextFiles(const SdDisc& disc) {
  std::vector<SdFile> files;
  files.emplace_back("Viewer/readme.htm", kReadmeHtml);
  files.emplace_back("Viewer/readme.txt", kReadmeText);
  files.emplace_back("pages/index.htm", IndexPage(disc));
  files.emplace_back("pages/leaf_keep.js", kLeafKeepScript);
  for (const SdStudy& st : disc.aStudies) {
    const std::string d = st.sFolder + "/";
    // Both forms hold the same baginfo text; this one uses upper-case file names and replaces the
    // record files with IMAGES.FIX.
    if (st.bBagInfoOnly) {
      files.emplace_back(d + "BAGINFO.TXT", BagInfo(disc, st));
      files.emplace_back(d + "IMAGES.FIX", ImagesFix(st));
      if (!st.aReports.empty()) files.emplace_back(d + "REPORTINFO.TXT", ReportList(st));
    } else {
      // Fresh record objects for each study, since the fill functions append to their arrays.
      CQorBIStudyInfo study;
      FillStudy(disc, st, study);
      CString sStudy;
      files.emplace_back(d + "StudyInfo.txt", Str(study.Dump(sStudy)));
      CQorBIPatientInfo patient;
      FillPatient(disc, st.nPatient, patient);
      CString sPatient;
      files.emplace_back(d + "PatientInfo.txt", Str(patient.Dump(sPatient)));
      files.emplace_back(d + "ImageInfo.txt", ImageList(st));
      files.emplace_back(d + "baginfo.txt", BagInfo(disc, st));
      // A study without reports gets no report list at all, instead of an empty one.
      if (!st.aReports.empty()) files.emplace_back(d + "ReportInfo.txt", ReportList(st));
    }
    // The report files themselves follow in either form, under the names that ReportList gave
    // them.
    for (const SdReport& r : st.aReports) files.emplace_back(d + r.sFileName, r.sContent);
  }
  return files;
}

}  // namespace sampledisc
