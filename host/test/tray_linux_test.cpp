// The status icon's pieces that need no bus: the icon's images and the menu's items.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/tray_icon_linux.h"
#include "platform/tray_menu_linux.h"
#include "service/icon_data.h"

namespace vq {
namespace {

// Builds icon files in memory, byte by byte, and checks what iconImagesFromIco makes of them; the
// menu tests then compare the tray's items and properties with fixed lists. putLe writes the
// little-endian numbers, bitmap uses it to make one image, and iconFile puts a directory in front
// of several images. The tests share no state, so they can run in any order.
void putLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A 32-bit bitmap image as an icon file holds it: header, colour rows bottom up (B, G, R, A),
// then the transparency mask rows bottom up.
std::string bitmap(int w, int h, const std::string& bottomUpBgra, const std::string& mask) {
  std::string out;
  putLe(out, 40, 4);
  putLe(out, w, 4);
  // The header's height counts the colour rows and the mask rows together, so a 2 × 2 image says 4
  // here.
  putLe(out, h * 2, 4);
  putLe(out, 1, 2);
  putLe(out, 32, 2);
  putLe(out, 0, 4);
  // The fields above take 20 bytes; these 20 zeros fill the header up to the 40 it announces.
  out += std::string(20, '\0');
  return out + bottomUpBgra + mask;
}

std::string iconFile(const std::vector<std::string>& images) {
  std::string out;
  putLe(out, 0, 2);
  putLe(out, 1, 2);
  putLe(out, images.size(), 2);
  // The first image starts after the 6-byte header and one 16-byte entry per image: with three
  // images at 54. Images must be appended in the order of their entries, or the offsets point at
  // the wrong one.
  size_t offset = 6 + 16 * images.size();
  for (const auto& image : images) {
    out += std::string(8, '\0');  // size, colours, planes, depth: not what the reader goes by
    putLe(out, image.size(), 4);
    putLe(out, offset, 4);
    offset += image.size();
  }
  for (const auto& image : images) out += image;
  return out;
}

TEST(TrayIcon, BitmapsBecomeTopDownArgbAndTheRestIsLeftOut) {
  // 2 × 2: bottom row first in the file.
  std::string rows = std::string("\x01\x02\x03\x80", 4) + std::string("\x04\x05\x06\xff", 4) +  // bottom
                     std::string("\x07\x08\x09\x00", 4) + std::string("\x0a\x0b\x0c\x40", 4);   // top
  // One bit per pixel, each row padded to 4 bytes, makes 8 bytes for two rows.
  std::string mask(8, '\0');
  std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, 'p');
  // Keeps the 40-byte header but only 10 of the 16 colour bytes, so the image claims more than it
  // holds.
  std::string cut = bitmap(2, 2, rows, mask).substr(0, 50);
  auto images = iconImagesFromIco(iconFile({bitmap(2, 2, rows, mask), png, cut}));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width, 2);
  EXPECT_EQ(images[0].height, 2);
  // Rows swap places and each pixel's bytes are reversed: the top left pixel 07 08 09 00 comes out
  // as 00 09 08 07. Its alpha stays 0 although the mask is clear, because other pixels carry
  // alpha.
  EXPECT_EQ(images[0].argb, std::string("\x00\x09\x08\x07", 4) + std::string("\x40\x0c\x0b\x0a", 4) +
                                std::string("\x80\x03\x02\x01", 4) + std::string("\xff\x06\x05\x04", 4));

  EXPECT_TRUE(iconImagesFromIco("").empty());
  EXPECT_TRUE(iconImagesFromIco(png).empty());
  // An icon file without images is 6 bytes long; cutting it to 4 removes the image count.
  EXPECT_TRUE(iconImagesFromIco(iconFile({}).substr(0, 4)).empty());
}

TEST(TrayIcon, WithoutAlphaTheMaskSaysWhichPixelsShow) {
  std::string rows(16, '\x10');
  // Zeroes bytes 3, 7, 11 and 15, the alpha of each pixel, so the mask has to decide.
  for (int i = 3; i < 16; i += 4) rows[i] = '\0';
  // Mask rows bottom up, 4 bytes each: the top row's left pixel is clear.
  std::string mask = std::string(4, '\0') + std::string("\x80\0\0\0", 4);
  auto images = iconImagesFromIco(iconFile({bitmap(2, 2, rows, mask)}));
  ASSERT_EQ(images.size(), 1u);
  std::string alphas;
  // Alpha is the first byte of each ARGB pixel.
  for (size_t i = 0; i < images[0].argb.size(); i += 4) alphas += images[0].argb[i];
  EXPECT_EQ(alphas, std::string("\x00\xff\xff\xff", 4));
}

TEST(TrayIcon, TheBuiltInIconGivesItsSmallImages) {
  auto images = iconImagesFromIco(iconICO());
  std::vector<int> sides;
  for (const auto& image : images) {
    EXPECT_EQ(image.width, image.height);
    EXPECT_EQ(image.argb.size(), static_cast<size_t>(image.width * image.height * 4));
    sides.push_back(image.width);
  }
  EXPECT_EQ(sides, (std::vector<int>{16, 32, 48}));
}

TEST(TrayMenu, TheItemsOfTheTrayMenuInOrder) {
  std::vector<std::string> labels;
  for (const auto& item : trayMenuItems()) labels.push_back(item.separator ? "-" : item.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Velquin", "Start with Windows", "Settings", "-",
                                              "Quit (stop notifications)"}));
  EXPECT_EQ(trayMenuItems()[4].id, kTrayQuit);

  using Props = std::vector<std::pair<std::string, MenuValue>>;
  // Turns the properties into pairs that compare with ==, so their order is checked as well.
  auto props = [](int id, bool checked) {
    Props out;
    for (auto& p : trayMenuProperties(id, checked)) out.push_back({p.name, p.value});
    return out;
  };
  EXPECT_EQ(props(kTrayRoot, false), (Props{{"children-display", std::string("submenu")}}));
  // Passing checked as true adds no toggle properties to an item that is not a checkmark.
  EXPECT_EQ(props(kTrayOpen, true),
            (Props{{"label", std::string("Open Velquin")}, {"enabled", true}, {"visible", true}}));
  EXPECT_EQ(props(kTrayAutostart, true), (Props{{"label", std::string("Start with Windows")},
                                                {"enabled", true},
                                                {"visible", true},
                                                {"toggle-type", std::string("checkmark")},
                                                {"toggle-state", 1}}));
  EXPECT_EQ(props(kTrayAutostart, false).back(), (std::pair<std::string, MenuValue>{"toggle-state", 0}));
  EXPECT_EQ(props(kTraySeparator, false), (Props{{"type", std::string("separator")}, {"visible", true}}));
  EXPECT_TRUE(props(99, false).empty());
  EXPECT_FALSE(trayMenuItem(99));

  // In menu labels sent over D-Bus a single underscore marks the access key, so a literal one has
  // to be doubled.
  EXPECT_EQ(menuLabel("a_b"), "a__b");
}

}  // namespace
}  // namespace vq
