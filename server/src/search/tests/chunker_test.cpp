#include "search/chunker.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "search/text_units.h"

namespace keelory::server::search {
namespace {

std::string sentences(int count, const std::string& word) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "The " + word + " sentence number " + std::to_string(i) + " ends here. ";
  return text;
}

TEST(Chunker, ChunksStayOnTheirPageAndOverlap) {
  // 60 sentences of 6 words on page 2, a short page 5.
  std::vector<PageText> pages = {{2, sentences(60, "pump")}, {5, "Only one line here."}};
  auto chunks = chunk_pages(pages, ChunkOptions{.target_words = 100, .overlap_words = 20});
  ASSERT_GE(chunks.size(), 4u);
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].ordinal, static_cast<int>(i));
    EXPECT_LE(count_words(chunks[i].text), 100 + 6);
  }
  EXPECT_EQ(chunks.back().page, 5);
  EXPECT_EQ(chunks.back().text, "Only one line here.");
  for (size_t i = 0; i + 1 < chunks.size(); ++i) {
    if (chunks[i].page != 2 || chunks[i + 1].page != 2) continue;
    // The last sentence of a chunk is repeated in the next one.
    std::string last = chunks[i].text.substr(chunks[i].text.rfind('\n') + 1);
    EXPECT_NE(chunks[i + 1].text.find(last), std::string::npos) << i;
  }
  // Every sentence of page 2 is in some chunk of page 2.
  std::string all;
  for (const auto& c : chunks) {
    if (c.page == 2) all += c.text + "\n";
  }
  for (int i = 0; i < 60; ++i) {
    EXPECT_NE(all.find("number " + std::to_string(i) + " ends"), std::string::npos) << i;
  }
}

TEST(Chunker, LongTextWithoutPunctuationIsCut) {
  std::string run_on;
  for (int i = 0; i < 500; ++i) run_on += "word" + std::to_string(i) + " ";
  auto chunks = chunk_pages(
      {{1, run_on}}, ChunkOptions{.target_words = 200, .overlap_words = 0, .max_unit_words = 120});
  ASSERT_FALSE(chunks.empty());
  for (const auto& c : chunks) EXPECT_LE(count_words(c.text), 240);
  EXPECT_NE(chunks.back().text.find("word499"), std::string::npos);
  EXPECT_TRUE(chunk_pages({{1, "  \n "}}).empty());
  // Nor is one megabyte of text without a space one chunk.
  const auto spaceless = chunk_pages({{1, std::string(1 << 20, 'a')}});
  ASSERT_GT(spaceless.size(), 1u);
  for (const auto& c : spaceless) EXPECT_LE(c.text.size(), 48u * 1024);
}

}  // namespace
}  // namespace keelory::server::search
