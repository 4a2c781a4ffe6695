// A disc folder tree in a temporary folder, written by a test and removed
// with it.
#pragma once

#include <string>

class DiscTree {
 public:
  DiscTree();
  ~DiscTree();
  DiscTree(const DiscTree&) = delete;
  DiscTree& operator=(const DiscTree&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
  // Writes a file (its folders are created); the text is written as given.
  void Write(const std::string& relative, const std::string& text) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeFolder(const std::string& relative) const;

  // A study folder as the record writer leaves it: baginfo.txt, StudyInfo.txt
  // (study and series blocks), PatientInfo.txt, ImageInfo.txt with nImages
  // images in two series, and image files "IM<n>.dcm" of a few bytes.
  void WriteRecordStudy(const std::string& folder, int nStudyID, int nPatientID, const std::string& patientPublicID,
                        int nImages) const;

 private:
  std::string m_root;
};
