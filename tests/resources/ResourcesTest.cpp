// What the built Moyuan.exe carries: the icon, the version block and the manifest,
// read back with the system's own resource functions.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// Two fixtures examine the exe on disk without starting it. ExeResources maps it for the length of
// one test and hands out resources as copied byte strings, which the icon test reads as packed
// records and the manifest test searches with regular expressions. VersionBlock instead loads the
// version data into its own buffer, and the pointers its queries return stay inside that buffer.
// The lookup helpers answer a missing item with an empty value or a bracketed marker, so a
// comparison fails with something readable.
std::wstring ExePath() { return test::BinDir() + L"\\Moyuan.exe"; }

// The exe mapped as data: its resources can be read, none of its code runs.
class ExeResources : public testing::Test {
 protected:
  void SetUp() override {
    module_ =
        LoadLibraryExW(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "LoadLibraryExW failed: " << GetLastError();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there is no module to free.
    if (module_ != nullptr) {
      FreeLibrary(module_);
    }
  }

  // The bytes of a resource; empty when it is missing.
  [[nodiscard]] std::string Resource(const wchar_t* name, const wchar_t* type) const {
    const HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) {
      return {};
    }
    const HGLOBAL loaded = LoadResource(module_, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    // The bytes belong to the module, so they are copied out; the explicit size keeps zero bytes
    // inside binary data.
    return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
// One image of an icon group, as the group resource lists it.
struct GroupIconEntry {
  BYTE width;  // 0 means 256
  BYTE height;
  BYTE colorCount;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytesInRes;
  // Selects the RT_ICON resource that holds this image. With 2-byte packing the entry ends here at
  // 14 bytes; default alignment would pad it to 16 and misplace the entries after the first.
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;  // 1: icon
  WORD count;
};
#pragma pack(pop)

// The program's icon, and the notification area's while the keys are stopped: an
// image of the small icon's size at every common scale (100 to 300 %), so that it
// is drawn sharp, not stretched, and the large icon's at 100 and 150 %.
TEST_F(ExeResources, IconsHaveSquareImagesOfEverySmallAndLargeIconSizeThatTheSystemCanDraw) {
  for (const wchar_t* name : {L"MAINICON", L"STOPPEDICON"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    const std::string group = Resource(name, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), sizeof(GroupIconHeader)) << "no icon group";
    GroupIconHeader header{};
    memcpy(&header, group.data(), sizeof(header));
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(group.size(), sizeof(header) + header.count * sizeof(GroupIconEntry));

    std::map<int, GroupIconEntry> bySize;
    for (WORD i = 0; i < header.count; ++i) {
      GroupIconEntry entry{};
      memcpy(&entry, group.data() + sizeof(header) + i * sizeof(GroupIconEntry), sizeof(entry));
      const int width = entry.width == 0 ? 256 : entry.width;
      const int height = entry.height == 0 ? 256 : entry.height;
      EXPECT_EQ(width, height) << "image " << i;
      bySize[width] = entry;
    }
    for (const int size : {16, 20, 24, 28, 32, 40, 48}) {
      SCOPED_TRACE(size);
      ASSERT_TRUE(bySize.contains(size)) << "no " << size << " px image";
      const GroupIconEntry& entry = bySize[size];
      EXPECT_EQ(entry.bitCount, 32) << "colours with an alpha channel";
      std::string image = Resource(MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));  // RT_ICON
      ASSERT_EQ(image.size(), entry.bytesInRes);
      const HICON icon =
          CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()), static_cast<DWORD>(image.size()),
                                   TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
      ASSERT_NE(icon, nullptr) << "the system cannot read the image";
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP bitmap{};
      GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
      EXPECT_EQ(bitmap.bmWidth, size);
      EXPECT_EQ(bitmap.bmHeight, size);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
      DestroyIcon(icon);
    }
  }
}

class VersionBlock : public testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(ExePath().c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block";
    // The buffer must keep its size and place while a test uses pointers from VerQueryValueW, as
    // they point into it.
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(ExePath().c_str(), 0, size, block_.data()));
  }

  // A string of the first (and only) language the block lists.
  std::wstring String(const std::wstring& name) {
    struct Translation {
      WORD language;
      WORD codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // The length comes back in bytes here, so anything below 4 cannot hold one language and code
    // page pair.
    if (VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &length) == FALSE ||
        length < sizeof(Translation)) {
      return L"(no translation)";
    }
    wchar_t path[64];
    // Both numbers are written as four hex digits: language 0x0804 with code page 1200 gives
    // \StringFileInfo\080404b0\, 25 characters, well within the buffer.
    swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
    wchar_t* value = nullptr;
    if (VerQueryValueW(block_.data(), (path + name).c_str(), reinterpret_cast<void**>(&value), &length) ==
            FALSE ||
        value == nullptr) {
      return L"(missing)";
    }
    return value;
  }

  std::vector<char> block_;
};

TEST_F(VersionBlock, FileAndProductVersionAre1000) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each half packs two 16-bit parts, the higher in the upper word: 0x00010000 is 1.0, and a zero
  // lower half completes 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  // Only flag bits that the mask marks as valid count.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched build";
  // The strings are stored apart from the binary numbers above and can differ from them, so both
  // are checked.
  EXPECT_EQ(String(L"FileVersion"), L"1.0.0.0");
  EXPECT_EQ(String(L"ProductVersion"), L"1.0.0.0");
}

TEST_F(VersionBlock, FileDescriptionIsTheApplicationTitle) {
  EXPECT_EQ(String(L"FileDescription"), L"墨鸢贴");
  EXPECT_EQ(String(L"OriginalFilename"), L"Moyuan.exe");
}

// The attributes of the first element called `name` in an XML text.
std::map<std::string, std::string> ElementAttributes(const std::string& xml, const std::string& name) {
  std::map<std::string, std::string> attributes;
  std::smatch element;
  // An optional namespace prefix is accepted. The word boundary keeps a search for dpiAware from
  // stopping at dpiAwareness.
  if (!std::regex_search(xml, element, std::regex("<(?:[A-Za-z0-9]+:)?" + name + "\\b([^>]*)>"))) {
    return attributes;
  }
  // A named copy, because the iterator below keeps referring to the text it walks.
  const std::string inside = element[1].str();
  const std::regex attribute(R"re(([A-Za-z:]+)\s*=\s*"([^"]*)")re");
  for (auto it = std::sregex_iterator(inside.begin(), inside.end(), attribute); it != std::sregex_iterator();
       ++it) {
    attributes[(*it)[1].str()] = (*it)[2].str();
  }
  return attributes;
}

// The text of the first element called `name`, without surrounding blanks.
std::string ElementText(const std::string& xml, const std::string& name) {
  std::smatch element;
  // The lazy group leaves trailing blanks to the \s* after it, so " true/pm " yields "true/pm".
  // Unlike ElementAttributes, this accepts no namespace prefix.
  if (!std::regex_search(xml, element, std::regex("<" + name + "\\b[^>]*>\\s*([^<]*?)\\s*</" + name + ">"))) {
    return "(missing)";
  }
  return element[1].str();
}

TEST_F(ExeResources, ManifestAsksForCommonControls6AsInvokerAndPerMonitorV2Dpi) {
  // The manifest Windows reads when it creates the process: RT_MANIFEST, id 1.
  const std::string manifest = Resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_FALSE(manifest.empty()) << "no manifest";

  // The dependency on the common controls, version 6.
  const std::regex controls(R"re(<dependentAssembly>\s*<assemblyIdentity\b[^>]*>)re");
  bool foundControls = false;
  for (auto it = std::sregex_iterator(manifest.begin(), manifest.end(), controls);
       it != std::sregex_iterator(); ++it) {
    // The match spans both tags; the helper picks the attributes of the second.
    const auto identity = ElementAttributes(it->str(), "assemblyIdentity");
    if (identity.contains("name") && identity.at("name") == "Microsoft.Windows.Common-Controls") {
      foundControls = true;
      EXPECT_EQ(identity.at("version"), "6.0.0.0");
      EXPECT_EQ(identity.at("publicKeyToken"), "6595b64144ccf1df");
      EXPECT_EQ(identity.at("type"), "win32");
    }
  }
  EXPECT_TRUE(foundControls) << "no dependency on the common controls";

  const auto level = ElementAttributes(manifest, "requestedExecutionLevel");
  // Fatal, because at() below throws when the attribute is absent.
  ASSERT_TRUE(level.contains("level")) << "no requested execution level";
  EXPECT_EQ(level.at("level"), "asInvoker");
  EXPECT_EQ(level.at("uiAccess"), "false");

  // Per-monitor v2 first; the older forms for systems that do not know it.
  EXPECT_EQ(ElementText(manifest, "dpiAwareness"), "PerMonitorV2, PerMonitor");
  EXPECT_EQ(ElementText(manifest, "dpiAware"), "true/pm");
  // On the temporary map, operator[] turns a missing attribute into an empty string, which fails
  // the comparison without throwing.
  EXPECT_EQ(ElementAttributes(manifest, "dpiAwareness")["xmlns"],
            "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
}

}  // namespace
