/*
 * Builds the surroundings the loader tests run in. Test slices are written as DICOM files from a
 * spec, loaded synchronously into an image array or served to a hidden main window, and their
 * pixels copied out for comparison. The helper objects undo their work in their destructors: the
 * window, the temporary folder, the configuration and the study reference last as long as their
 * scope. One log serves the whole test program, so a test that checks log text remembers where the
 * log ended when it began and reads from there.
 */
#include "LdTestSupport.h"

#include "ErHandler.h"
#include "LdDICOMFile.h"
#include "kernel/Sync.h"
#include "ui/Message.h"

#include <gdcmDataElement.h>
#include <gdcmFileMetaInformation.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace ldtest {

namespace {

// The tag packs group and element into 32 bits: 0x00280010 splits into group 0x0028 and element
// 0x0010. US values arrive as decimal text and are stored as a two-byte binary number; other VRs
// keep their text.
void Insert(gdcm::DataSet& ds, uint32_t tag, const std::string& vr, std::string text) {
  gdcm::DataElement de(gdcm::Tag(uint16_t(tag >> 16), uint16_t(tag & 0xFFFF)));
  const gdcm::VR v = gdcm::VR::GetVRType(vr.c_str());
  de.SetVR(v);
  if (vr == "US") {
    const uint16_t n = uint16_t(std::strtoul(text.c_str(), nullptr, 10));
    de.SetByteValue(reinterpret_cast<const char*>(&n), 2);
  } else {
    // DICOM values have even length: a UID is padded with a null, other text with a blank, so
    // "1.2" becomes four bytes.
    if (text.size() % 2) text += vr == "UI" ? '\0' : ' ';
    de.SetByteValue(text.data(), uint32_t(text.size()));
  }
  // Replace overwrites an element that is already there, which lets a later call override an
  // earlier value.
  ds.Replace(de);
}

}  // namespace

bool WriteDicom(const std::filesystem::path& file, const DicomSpec& spec) {
  gdcm::Writer writer;
  gdcm::DataSet& ds = writer.GetFile().GetDataSet();
  gdcm::UIDGenerator uid;
  Insert(ds, Tag(0x0008, 0x0016), "UI", "1.2.840.10008.5.1.4.1.1.7");
  Insert(ds, Tag(0x0008, 0x0018), "UI", uid.Generate());
  Insert(ds, Tag(0x0008, 0x0060), "CS", spec.modality);
  Insert(ds, Tag(0x0028, 0x0002), "US", std::to_string(spec.samplesPerPixel));
  Insert(ds, Tag(0x0028, 0x0004), "CS", spec.photometric);
  if (spec.frames > 1) Insert(ds, Tag(0x0028, 0x0008), "IS", std::to_string(spec.frames));
  Insert(ds, Tag(0x0028, 0x0010), "US", std::to_string(spec.rows));
  Insert(ds, Tag(0x0028, 0x0011), "US", std::to_string(spec.columns));
  Insert(ds, Tag(0x0028, 0x0100), "US", std::to_string(spec.bitsAllocated));
  Insert(ds, Tag(0x0028, 0x0101), "US", std::to_string(spec.bitsStored));
  Insert(ds, Tag(0x0028, 0x0102), "US", std::to_string(spec.bitsStored - 1));
  Insert(ds, Tag(0x0028, 0x0103), "US", std::to_string(spec.pixelRepresentation));
  if (spec.samplesPerPixel == 3) Insert(ds, Tag(0x0028, 0x0006), "US", "0");
  // Comes after the defaults, so that a spec can override them, but before the pixel data, which
  // is set from spec.pixels alone.
  for (const auto& [tag, value] : spec.elements) Insert(ds, tag, value.first, value.second);

  std::vector<uint8_t> pixels = spec.pixels;
  if (pixels.empty()) {
    const size_t n = size_t(spec.rows) * spec.columns * spec.frames * spec.samplesPerPixel;
    if (spec.bitsAllocated == 8) {
      for (size_t i = 0; i < n; ++i) pixels.push_back(uint8_t(i));
    } else {
      for (size_t i = 0; i < n; ++i) {
        // The ramp restarts at 2^bitsStored so that no sample exceeds its stored bits: with 12
        // bits, sample 4095 is 4095 and sample 4096 is 0 again.
        const uint16_t v = uint16_t(i % (1u << spec.bitsStored));
        pixels.push_back(uint8_t(v & 0xFF));
        pixels.push_back(uint8_t(v >> 8));
      }
    }
  }
  if (pixels.size() % 2) pixels.push_back(0);
  gdcm::DataElement de(gdcm::Tag(0x7FE0, 0x0010));
  de.SetVR(spec.bitsAllocated == 8 ? gdcm::VR::OB : gdcm::VR::OW);
  de.SetByteValue(reinterpret_cast<const char*>(pixels.data()), uint32_t(pixels.size()));
  ds.Replace(de);

  gdcm::FileMetaInformation& header = writer.GetFile().GetHeader();
  header.SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  // Takes the SOP class and instance UIDs from the data set, so it must follow the inserts above.
  header.FillFromDataSet(ds);
  writer.SetFileName(file.c_str());
  if (!writer.Write()) return false;
  if (!spec.jpegLossless && !spec.rle) return true;

  // Compressed files are made in a second pass: the native file just written is read back, its
  // pixels are converted, and the result overwrites it under the same name. RLE wins if both flags
  // are set.
  gdcm::ImageReader reader;
  reader.SetFileName(file.c_str());
  if (!reader.Read()) return false;
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(spec.rle ? gdcm::TransferSyntax::RLELossless
                                    : gdcm::TransferSyntax::JPEGLosslessProcess14_1);
  change.SetInput(reader.GetImage());
  if (!change.Change()) return false;
  gdcm::ImageWriter jpeg;
  jpeg.SetFile(reader.GetFile());
  jpeg.SetImage(change.GetOutput());
  jpeg.SetFileName(file.c_str());
  return jpeg.Write();
}

MainWindowHost::MainWindowHost(const char* pszClass, WNDPROC pfnProc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = pfnProc;
  wc.lpszClassName = pszClass;
  ::RegisterClass(&wc);  // registered once per class name; later calls fail harmlessly
  m_wnd.m_hWnd = ::CreateWindowEx(0, pszClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(m_wnd.m_hWnd, nullptr);
  m_app.m_pMainWnd = &m_wnd;
}

MainWindowHost::~MainWindowHost() {
  // Delivers what is still queued while the window exists; the application's pointer is cleared
  // before the window goes.
  Pump();
  m_app.m_pMainWnd = nullptr;
  ::DestroyWindow(m_wnd.m_hWnd);
  m_wnd.m_hWnd = nullptr;
}

void MainWindowHost::Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
}

// Waits for the event while dispatching messages, so that a thread sending to this window gets its
// answer instead of blocking. The 60 seconds start anew after each batch of messages, so they
// limit silence and not the total wait.
bool MainWindowHost::WaitServing(HANDLE hEvent) {
  for (;;) {
    const DWORD dwResult = ::MsgWaitForMultipleObjects(1, &hEvent, FALSE, 60000, QS_ALLINPUT);
    if (dwResult == WAIT_OBJECT_0) return true;
    // WAIT_OBJECT_0 + 1 means that messages arrived; a timeout or an error ends the wait with
    // false.
    if (dwResult != WAIT_OBJECT_0 + 1) return false;
    Pump();
  }
}

TempDir::TempDir() {
  std::random_device rd;
  m_path = std::filesystem::temp_directory_path() / ("fetchling-" + std::to_string(rd()));
  std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

TestConfig::TestConfig() : m_pPrevious(CGLConfig::Set(this)) {}
// Puts back the configuration found at construction, so nested instances must end in reverse
// order.
TestConfig::~TestConfig() { CGLConfig::Set(m_pPrevious); }

// Loads on the calling thread without a loader. The study reference taken here keeps the images
// after the request is deleted, until the destructor releases it.
LoadedFile::LoadedFile(const std::filesystem::path& file, int nFlags) : m_pStudy(new CGLImageArray()) {
  m_pStudy->Attach();
  auto* pItem = new CLdDICOMFile(file.c_str(), m_pStudy, 1, nFlags);
  m_nAdded = pItem->Load(nullptr);
  delete pItem;
}

LoadedFile::~LoadedFile() { m_pStudy->Release(); }

// Copies width times height two-byte units, so the buffer must hold 16-bit single-sample pixels.
std::vector<int16_t> LoadedFile::Units16(int n) const {
  CGLBuffer* p = Pixels(n);
  std::vector<int16_t> units(size_t(p->GetWidth()) * p->GetHeight());
  std::memcpy(units.data(), p->GetData(), units.size() * 2);
  return units;
}

std::vector<uint8_t> LoadedFile::Units8(int n) const {
  CGLBuffer* p = Pixels(n);
  const auto* pData = static_cast<const uint8_t*>(p->GetData());
  return std::vector<uint8_t>(pData, pData + size_t(p->GetSize()));
}

namespace {

// The log of this test program, in a temporary folder of its own.
class ProcessLog : public ::testing::Environment {
 public:
  void SetUp() override {
    m_dir = std::make_unique<TempDir>();
    std::string path = (m_dir->Path() / "fetchling-tests.exe").string();
    m_handler = std::make_unique<CErHandler>(nullptr, path.data());
  }
  void TearDown() override {
    m_handler.reset();
    CErHandler::GetStream().Flush();
  }

 private:
  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<CErHandler> m_handler;
};
// Registered during static initialization, before the tests run; GoogleTest owns the environment
// and deletes it.
const auto* const g_processLog = ::testing::AddGlobalTestEnvironment(new ProcessLog);

std::string WholeLog() {
  // Buffered lines must reach the file before it is read through a second stream.
  CErHandler::GetStream().Flush();
  std::ifstream file(static_cast<const char*>(CErHandler::GetStream().GetFileName()), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

LogCapture::LogCapture() : m_nStart(WholeLog().size()) {}

std::string LogCapture::Text() const {
  const std::string log = WholeLog();
  // An unchanged or shorter log gives an empty text; substr would throw for a start beyond the
  // end.
  return m_nStart < log.size() ? log.substr(m_nStart) : std::string();
}

// An empty path tells the caller that the test files are not there.
std::filesystem::path PydicomFiles() {
  const std::filesystem::path path = std::filesystem::path(PYDICOM_DATA_DIR) / "test_files";
  return std::filesystem::exists(path) ? path : std::filesystem::path();
}

}  // namespace ldtest
