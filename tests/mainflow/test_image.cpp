// The image information that the procedure module hands the host.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qv/qvproc.h"

namespace {

// Loads the built procedure module with dlopen, calls its mcn_main entry and checks the image
// information it returns byte by byte at fixed offsets, then the one module record that it points
// to. It also checks that the record names are not exported symbols, that a second call returns
// the same pointer, and then closes the module. The test is skipped when NODRIX_BUILD_DIR is
// unset.
TEST(ImageInfo, RecordsAsTheHostReadsThem) {
  const char* build = std::getenv("NODRIX_BUILD_DIR");
  if (build == nullptr) GTEST_SKIP() << "NODRIX_BUILD_DIR is not set";
  const std::string path = std::string(build) + "/lib/nodrix/libquillet.so";
  // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here with
  // dlerror's text instead of at the first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto main = reinterpret_cast<QvProcMainFn>(dlsym(handle, "mcn_main"));
  ASSERT_NE(main, nullptr);
  // The records are the module's own data, not exports.
  EXPECT_EQ(dlsym(handle, "VOR_Image_Information"), nullptr);
  EXPECT_EQ(dlsym(handle, "Nodrix_Main"), nullptr);

  // Both arguments are null; only the returned pointer is used, and it is read as raw bytes below.
  const QvImageInfo* info = main(nullptr, nullptr);
  ASSERT_NE(info, nullptr);
  const auto* bytes = reinterpret_cast<const unsigned char*>(info);
  EXPECT_EQ(std::memcmp(bytes, "VOR_Image_Information=\0\0", 24), 0);
  uint32_t word;
  // memcpy reads the 4-byte word without assuming alignment; the comparison is in host byte order.
  std::memcpy(&word, bytes + 0x18, 4);
  EXPECT_EQ(word, 0xB0BDEBEDu);
  std::memcpy(&word, bytes + 0x1C, 4);
  EXPECT_EQ(word, 8u);
  EXPECT_NE(std::memchr(bytes + 0x20, '\0', 6), nullptr);                 // release string, NUL-padded
  // All 16 bytes from 0x26 through 0x35 must be non-NUL, so the identifier fills its whole field.
  EXPECT_EQ(std::memchr(bytes + 0x26, '\0', 16), nullptr);                // build identifier without NUL
  EXPECT_EQ(std::memcmp(bytes + 0x36, "\0\0\0\0", 4), 0);
  // Build date: "Mmm dd yyyy" with a blank before a one-digit day, NUL-padded.
  const std::string date(reinterpret_cast<const char*>(bytes + 0x3A), 11);
  static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  EXPECT_NE(std::string(kMonths).find(date.substr(0, 3)), std::string::npos) << date;
  // A one-digit day gives a blank at index 4, as in "Mmm  5 yyyy".
  EXPECT_TRUE(date[3] == ' ' && (date[4] == ' ' || std::isdigit(static_cast<unsigned char>(date[4]))) &&
              std::isdigit(static_cast<unsigned char>(date[5])) && date[6] == ' ')
      << date;
  for (int i = 7; i < 11; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[i]))) << date;
  // Bytes 0x45 through 0x57, after the 11-character date, must all be zero.
  for (int i = 0x3A + 11; i < 0x58; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(info->moduleList, &info->modules[0]);
  ASSERT_NE(info->notice, nullptr);
  EXPECT_GT(std::strlen(info->notice), 0u);
  EXPECT_EQ(std::memcmp(bytes + 0x68, "001\0\0\0\0\0", 8), 0);
  // A null second entry ends the list, so exactly one module record is expected.
  EXPECT_EQ(info->modules[1], nullptr);

  const QvModuleRecord* rec = info->modules[0];
  ASSERT_NE(rec, nullptr);
  const auto* r = reinterpret_cast<const unsigned char*>(rec);
  uint16_t half;
  std::memcpy(&half, r, 2);
  EXPECT_EQ(half, 0);
  std::memcpy(&half, r + 2, 2);
  EXPECT_EQ(half, 0xFFFF);
  std::memcpy(&word, r + 4, 4);
  EXPECT_EQ(word, 1024u);
  std::memcpy(&word, r + 8, 4);
  EXPECT_EQ(word, 1024u);
  EXPECT_EQ(std::memcmp(r + 0x0C, "quillet\0\0\0\0\0", 12), 0);
  EXPECT_NE(rec->handler, nullptr);
  EXPECT_EQ(std::memcmp(r + 0x20, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  // A second call hands back the same constant.
  EXPECT_EQ(main(nullptr, nullptr), info);
  dlclose(handle);
}

}  // namespace
