// Tests of the sequence number texts: the ten characters written and the number read back.
#include "core/sequence_counter.h"

#include <gtest/gtest.h>

#include <climits>

namespace quillet {
namespace {

TEST(SequenceCounter, WrapsInsideOneToNineHundredNinetyNine) {
  struct Case {
    int start;
    bool next;
    int expected;
  } cases[] = {{1, true, 2}, {998, true, 999}, {999, true, 1}, {2, false, 1},
               {1, false, 999}, {500, false, 499}};
  for (const Case& c : cases) {
    SequenceCounter counter(c.start);
    const SequenceCounter copy = c.next ? counter.Next() : counter.Previous();
    EXPECT_EQ(copy.Value(), c.expected) << "from " << c.start << (c.next ? " Next" : " Previous");
    EXPECT_EQ(counter.Value(), c.expected) << "the counter itself moves too";
  }
  EXPECT_EQ(SequenceCounter().Value(), 1);
}

TEST(SequenceCounter, AValueOutsideTheRangeStepsIntoItWithoutOverflow) {
  struct Case {
    int start;
    bool next;
    int expected;
  } cases[] = {{0, true, 1},           {-5, true, 1},        {1000, true, 1},
               {INT_MAX, true, 1},     {INT_MIN, true, 1},   {0, false, 999},
               {1000, false, 999},     {1001, false, 999},   {INT_MIN, false, 999},
               {INT_MAX, false, 999}};
  for (const Case& c : cases) {
    SequenceCounter counter(c.start);
    EXPECT_EQ((c.next ? counter.Next() : counter.Previous()).Value(), c.expected)
        << "from " << c.start << (c.next ? " Next" : " Previous");
  }
}

TEST(FormatSequenceNo, WritesTheNumberBetweenTheFixedParts) {
  const struct {
    int value;
    const char* text;
    int after;  // the counter's value once written
  } cases[] = {{7, "0010010070", 7},     {1, "0010010010", 1}, {999, "0010019990", 999},
               {123, "0010011230", 123}, {0, "0010010010", 1}, {1000, "0010010010", 1},
               {-5, "0010010010", 1}};
  for (const auto& c : cases) {
    SequenceCounter counter(c.value);
    EXPECT_EQ(FormatSequenceNo(counter), c.text) << "from " << c.value;
    EXPECT_EQ(counter.Value(), c.after) << "a counter outside 1..999 is set to 1 itself";
  }
}

TEST(ReadSequenceNo, TakesCharactersSevenToNine) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"0010010070", 7}, {"0010011230", 123}, {"0010019990", 999}, {"0010010000", 1},
               {"001001ab50", 1}, {"0010011240", 124}, {"001001", 1},       {"", 1},
               {"0010015", 5},    {"001001-120", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReadSequenceNo(c.text).Value(), c.value) << "\"" << c.text << "\"";
  }
}

TEST(IsSequenceNoText, TakesTenCharactersBetweenTheFixedParts) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {{"0010010070", true},   {"0010019990", true},   {"0010010000", true},
               {"001001ab50", true},   {"001001-120", true},   {"0010010071", false},
               {"1010010070", false},  {"0020010070", false},  {"001001070", false},
               {"00100100700", false}, {"001001", false},      {"", false},
               {"0010010070 ", false}, {" 0010010070", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsSequenceNoText(c.text), c.taken) << "\"" << c.text << "\"";
  }
  for (int value : {1, 7, 500, 999}) {
    SequenceCounter counter(value);
    EXPECT_TRUE(IsSequenceNoText(FormatSequenceNo(counter))) << "the text written for " << value;
  }
}

}  // namespace
}  // namespace quillet
