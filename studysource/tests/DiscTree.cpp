/*
 * Builds study folders on the real disc for the tests and the benchmark. The constructor makes a
 * new temporary folder, the other methods take their paths relative to it, and the destructor
 * removes it with its content. WriteRecordStudy composes the record texts and sends them through
 * Write, keeping IDs, series keys and image counts in agreement between the files.
 */
#include "DiscTree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

DiscTree::DiscTree() {
  std::string pattern = (fs::temp_directory_path() / "studysource-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
  // the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_root = pattern;
}

DiscTree::~DiscTree() {
  std::error_code ec;
  // The form with an error code is used because an exception must not leave a destructor.
  fs::remove_all(m_root, ec);
}

void DiscTree::Write(const std::string& relative, const std::string& text) const {
  fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  // Binary mode keeps the CR LF pairs of the records as given; an existing file is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string DiscTree::Read(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool DiscTree::Exists(const std::string& relative) const { return fs::exists(Path(relative)); }

void DiscTree::MakeFolder(const std::string& relative) const { fs::create_directories(Path(relative)); }

void DiscTree::WriteRecordStudy(const std::string& folder, int nStudyID, int nPatientID,
                                const std::string& patientPublicID, int nImages) const {
  const std::string id = std::to_string(nStudyID);
  // The scan finds study folders by this file. Since StudyInfo.txt is there too, the scan reads
  // the study from that one instead.
  Write(folder + "/baginfo.txt", "STUDY_ID = " + id + ";\r\n");
  std::string study = "BEGIN_STUDY_INFO \r\nPrivateID=" + id + ";\r\nUniqueID=1.2.840.99." + id + ";\r\nPublicID=ACC" +
                      id +
                      ";\r\nExamDate=2003 Apr 07 09:15;\r\nDescription=CHEST PA AND LATERAL;\r\n"
                      "Accession=A" +
                      id +
                      ";\r\nModality=CR;\r\nModalities=CR,DX,;\r\n"
                      "ReferringPhysician=Doe^John;\r\nFacility=General Hospital;\r\n"
                      "FacilityDescription=Radiology Department West Wing;\r\nPACSStatus=PERFORMED;\r\n"
                      "RISStatus=COMPLETED;\r\nEND_STUDY_INFO \r\n";
  // With an odd count the first series gets the extra image: 5 images split into 3 and 2. The
  // image loop uses the same limit, so the series keys match the counts written here.
  int nFirst = (nImages + 1) / 2;
  study += "BEGIN_SERIES_INFO_ARRAY \r\n1.2.840.99." + id + ".1||0|1|" + std::to_string(nFirst) + "||;\r\n1.2.840.99." +
           id + ".2||0|2|" + std::to_string(nImages - nFirst) + "||;\r\nEND_SERIES_INFO_ARRAY \r\n";
  Write(folder + "/StudyInfo.txt", study);
  Write(folder + "/PatientInfo.txt", "BEGIN_PATIENT_INFO \r\nPrivateID=" + std::to_string(nPatientID) +
                                         ";\r\nPublicID=" + patientPublicID +
                                         ";\r\nLastName=Sample;\r\nFirstName=Pat;\r\nBirthDate=1956 Mar 12;\r\n"
                                         "Gender=F;\r\nStudyPrivateIDs=" +
                                         id + ",;\r\nEND_PATIENT_INFO \r\n");
  std::string images = "BEGIN_IMAGE_INFO_ARRAY \r\n";
  for (int i = 1; i <= nImages; ++i) {
    std::string name = "IM" + std::to_string(i) + ".dcm";
    // The folder in the record is not one of this tree; the scan calls setDirectoryName with the
    // study's own folder after reading the list.
    images += "D:\\somewhere|" + name + "|1.2.840.99." + id + (i <= nFirst ? ".1" : ".2") + "||||;\r\n";
    // The number in the content makes each image file of a study different.
    Write(folder + "/" + name, "DICM" + std::to_string(i));
  }
  images += "END_IMAGE_INFO_ARRAY \r\n";
  Write(folder + "/ImageInfo.txt", images);
}
