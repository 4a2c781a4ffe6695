// The stand-in send server's configuration, its jobs, and sending by
// C-STORE to a DICOM storage service on loopback.
#include "SendSinkJobs.h"
#include "StoreScpSupport.h"

#include <gdcmAttribute.h>
#include <gdcmImageWriter.h>
#include <gdcmUIDGenerator.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Checks a send server from its configuration text to files arriving at a receiver. ParseConfig
// turns lines into a Config, a Server takes it, and jobs pass through CreateJob, AddFile and
// SubmitJob; the outcome of submitted jobs is read only after WaitIdle. One group of tests gives
// the server FakeStore, which decides by file name and records through the shared g_stored. The
// last test passes no store function and sends slices made by WriteSlice to a StoreScp.
extern char** environ;

namespace {

using namespace sendsink;
using qor::test::StoreScp;
namespace fs = std::filesystem;

TEST(SendSinkConfig, LinesAreReadAndUnknownOnesSkipped) {
  const Config config = ParseConfig(
      "# test destinations\n"
      "destination 1 PACS 127.0.0.1 104 PACS_AE\n"
      "destination 0 Gone host 1 X\n"
      "destination 3 CT 127.0.0.1 11112 CT_AE held\n"
      "destination x broken\n"
      "fail CreateJob\n"
      "fail dispid 13\n"
      "nonsense line\n");
  // Three of the four destination lines count: the one with id 0 is kept, the one whose id is "x"
  // is dropped. File order is kept, so index 2 is the destination with id 3.
  ASSERT_EQ(config.destinations.size(), 3u);
  EXPECT_EQ(config.destinations[2].name, "CT");
  EXPECT_EQ(config.destinations[2].port, 11112);
  EXPECT_TRUE(config.destinations[2].held);
  EXPECT_FALSE(config.destinations[0].held);
  EXPECT_TRUE(config.failCreate);
  EXPECT_FALSE(config.failSubmit);
  EXPECT_EQ(config.failDispids, (std::vector<long>{13}));
}

// Stores by name: files named "bad" fail; every other arrives.
std::vector<std::string>* g_stored = nullptr;
// A failing path returns before it is recorded, and with g_stored null a file still counts as
// stored.
bool FakeStore(const Destination& d, const std::string& path) {
  if (path.find("bad") != std::string::npos) return false;
  if (g_stored) g_stored->push_back(d.name + ":" + path);
  return true;
}

TEST(SendSinkJobs, PositionsSkipIdZeroAndJobsEndDoneFailedOrHeld) {
  std::vector<std::string> stored;
  g_stored = &stored;
  Server server(ParseConfig("destination 1 A h 1 AE\ndestination 0 Z h 1 AE\ndestination 3 C h 1 AE\n"
                            "destination 4 H h 1 AE held\n"),
                &FakeStore);
  // The viewer asks every index and skips id 0 itself.
  EXPECT_EQ(server.DestinationCount(), 4);
  EXPECT_EQ(server.DestinationId(1), 0);
  // DestinationId takes an index in file order, but DestinationName takes an id: 3 is the id of C,
  // while index 3 would be H.
  EXPECT_EQ(server.DestinationName(3), "C");
  // Jobs use a third numbering, the position among destinations with a nonzero id: A is 0, C is 1
  // and H is 2, so 3 is out of range and gives job 0.
  EXPECT_EQ(server.CreateJob(3, 1, 0, "out of range"), 0);

  const long done = server.CreateJob(1, 7, 0, "to C");  // position 1 is the destination whose id is 3
  server.AddFile(done, 5, "/a.dcm");
  server.AddFile(done, 5, "/b.dcm");
  const long failed = server.CreateJob(0, 7, 0, "to A");
  server.AddFile(failed, 5, "/bad.dcm");
  const long held = server.CreateJob(2, 7, 0, "held");
  const long empty = server.CreateJob(0, 7, 0, "empty");
  for (long job : {done, failed, held, empty}) EXPECT_EQ(server.SubmitJob(job), 0);
  EXPECT_EQ(server.SubmitJob(done), 1) << "twice";
  // Succeeds although the held job is still queued, so held jobs do not keep the server from being
  // idle.
  ASSERT_TRUE(server.WaitIdle(5000));

  EXPECT_EQ(stored, (std::vector<std::string>{"C:/a.dcm", "C:/b.dcm"}));
  EXPECT_EQ(server.JobStatus(done), kDone);
  EXPECT_EQ(server.JobStatus(failed), kFailed);
  EXPECT_EQ(server.JobStatusText(failed), "Failed: /bad.dcm");
  EXPECT_EQ(server.JobStatus(held), kQueued);
  EXPECT_EQ(server.JobStatus(empty), kDone);

  // Each position's list holds only its own jobs.
  const long list = server.GetJobList(1, 100);
  ASSERT_EQ(server.GetJobListCount(list), 1);
  EXPECT_EQ(server.GetJobListItem(list, 0), done);
  EXPECT_EQ(server.GetJobListItem(list, 1), 0);
  // Position 0 has two jobs, the failed and the empty one; the limit of 1 cuts the list.
  EXPECT_EQ(server.GetJobListCount(server.GetJobList(0, 1)), 1) << "at most the jobs asked for";

  EXPECT_EQ(server.CancelJob(held), 0);
  EXPECT_EQ(server.JobStatus(held), kCancelled);
  // Only the job still queued could be cancelled; a finished one answers 1 and keeps its result.
  EXPECT_EQ(server.CancelJob(done), 1);
  g_stored = nullptr;
}

TEST(SendSinkJobs, InjectedFailuresAnswerAsConfigured) {
  Server server(ParseConfig("destination 1 A h 1 AE\nfail CreateJob\nfail SubmitJob\n"), &FakeStore);
  EXPECT_EQ(server.CreateJob(0, 1, 0, "x"), 0);
  EXPECT_EQ(server.SubmitJob(1), 1);
}

// A small CT slice of its own instance uid.
std::string WriteSlice(const fs::path& path) {
  gdcm::ImageWriter writer;
  gdcm::Image& image = writer.GetImage();
  image.SetNumberOfDimensions(2);
  const unsigned int dims[2] = {8, 8};
  image.SetDimensions(dims);
  image.SetPixelFormat(gdcm::PixelFormat::INT16);
  image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  // 8 x 8 samples of 2 bytes make 128 bytes, each set to 1, so every sample reads 0x0101 = 257.
  std::vector<char> pixels(8 * 8 * 2, 1);
  gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
  pixelData.SetByteValue(pixels.data(), uint32_t(pixels.size()));
  image.SetDataElement(pixelData);
  gdcm::DataSet& ds = writer.GetFile().GetDataSet();
  gdcm::UIDGenerator uids;
  const std::string instance = uids.Generate();
  gdcm::Attribute<0x0008, 0x0016> sopClass = {"1.2.840.10008.5.1.4.1.1.2"};
  gdcm::Attribute<0x0008, 0x0018> sopInstance = {instance.c_str()};
  gdcm::Attribute<0x0008, 0x0060> modality = {"CT"};
  gdcm::Attribute<0x0020, 0x000d> study = {uids.Generate()};
  gdcm::Attribute<0x0020, 0x000e> series = {uids.Generate()};
  for (const gdcm::DataElement& e : {sopClass.GetAsDataElement(), sopInstance.GetAsDataElement(),
                                     modality.GetAsDataElement(), study.GetAsDataElement(),
                                     series.GetAsDataElement()})
    ds.Replace(e);
  gdcm::Attribute<0x0028, 0x0004> photometric = {"MONOCHROME2"};
  ds.Replace(photometric.GetAsDataElement());
  writer.SetFileName(path.string().c_str());
  // An empty string reports a failed write, so the caller must check before it uses the uid.
  return writer.Write() ? instance : std::string();
}

// Sends to DCMTK's storescp (Debian dcmtk) on a free loopback port.
TEST(SendSinkStore, EveryFileOfAJobArrivesAndAMissingFileFailsTheJob) {
  const fs::path scratch = fs::temp_directory_path() / ("sendsink-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "in");
  fs::create_directories(scratch / "out");
  std::set<std::string> sent;
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    const fs::path file = scratch / "in" / ("slice" + std::to_string(i) + ".dcm");
    const std::string uid = WriteSlice(file);
    ASSERT_FALSE(uid.empty());
    sent.insert(uid);
    paths.push_back(file.string());
  }
  // The receiver must be listening before any job is submitted, and its port goes into the
  // destination line below.
  StoreScp scp(scratch / "out");
  ASSERT_TRUE(scp.WaitListening()) << "storescp did not start";
  Server server(ParseConfig("destination 1 Local 127.0.0.1 " + std::to_string(scp.port) + " STORESCP\n"));
  const long job = server.CreateJob(0, 1, 0, "three slices");
  for (const std::string& path : paths) server.AddFile(job, 9, path);
  const long broken = server.CreateJob(0, 1, 0, "missing file");
  server.AddFile(broken, 9, (scratch / "in" / "missing.dcm").string());
  ASSERT_EQ(server.SubmitJob(job), 0);
  ASSERT_EQ(server.SubmitJob(broken), 0);
  ASSERT_TRUE(server.WaitIdle(30000));
  EXPECT_EQ(server.JobStatus(job), kDone) << server.JobStatusText(job);
  EXPECT_EQ(server.JobStatus(broken), kFailed);
  EXPECT_NE(server.JobStatusText(broken).find("missing.dcm"), std::string::npos);

  // storescp names each file after its instance.
  std::set<std::string> arrived;
  for (const auto& entry : fs::directory_iterator(scratch / "out")) {
    const std::string name = entry.path().filename().string();
    // Cuts the prefix up to the first dot: "CT.1.2.3" becomes "1.2.3". Comparing sets ignores the
    // order of arrival but catches a missing or an extra instance.
    arrived.insert(name.substr(name.find('.') + 1));
  }
  EXPECT_EQ(arrived, sent);
  fs::remove_all(scratch);
}

}  // namespace
