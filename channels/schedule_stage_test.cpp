#include "channels/schedule_stage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(ScheduleStage, ReadsBackWhatWasAddedWhateverTheValues) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const std::vector<ScheduleStage::Programme> programmes = {
      {0, 0, 0, 0},
      {-1, 1703260800, 5, 9},
      {kMax, kMin, 9, 4000000000u},
      {kMin, kMax, 4000000000u, 4294967295u},
      {7, -7, 4294967295u, 4294967295u},
  };
  ScheduleStage stage;
  stage.Reserve(1);  // grows as it fills
  for (uint32_t id : {0u, 4294967295u, 12u}) {
    stage.AddChannel(id);
    for (int round = 0; round < 3000; ++round) {
      for (const auto& p : programmes) stage.AddProgramme(p);
    }
  }
  ScheduleStage moved = std::move(stage);
  ScheduleStage::Reader reader(moved);
  ScheduleStage::Item item;
  for (uint32_t id : {0u, 4294967295u, 12u}) {
    ASSERT_TRUE(reader.Next(&item));
    ASSERT_TRUE(item.channel);
    EXPECT_EQ(item.id, id);
    for (int round = 0; round < 3000; ++round) {
      for (const auto& p : programmes) {
        ASSERT_TRUE(reader.Next(&item));
        ASSERT_FALSE(item.channel);
        EXPECT_EQ(item.programme.duration, p.duration);
        EXPECT_EQ(item.programme.time, p.time);
        EXPECT_EQ(item.programme.nameBegin, p.nameBegin);
        ASSERT_EQ(item.programme.nameEnd, p.nameEnd);
      }
    }
  }
  EXPECT_FALSE(reader.Next(&item));
  ScheduleStage::Reader empty(stage);  // moved from: nothing left
  EXPECT_FALSE(empty.Next(&item));
}

// Each channel's record tells its programmes and their names' bytes, as the
// room for its schedule is made from it; it grows past what was reserved.
TEST(ScheduleStage, ChannelRecordsCountProgrammesAndNameBytes) {
  ScheduleStage stage;
  stage.Reserve(1);
  stage.ReserveChannels(1);
  uint32_t at = 0;
  for (uint32_t c = 0; c < 3000; ++c) {
    stage.AddChannel(c * 2);
    for (uint32_t p = 0; p < c % 4; ++p) {
      stage.AddProgramme({1, 2, at, at + p + c % 7});
      at += 50;
    }
  }
  ScheduleStage moved = std::move(stage);
  ASSERT_EQ(moved.ChannelCount(), 3000u);
  for (uint32_t c = 0; c < 3000; ++c) {
    const ScheduleStage::Channel& r = moved.Channels()[c];
    EXPECT_EQ(r.id, c * 2);
    ASSERT_EQ(r.programmes, c % 4);
    uint32_t bytes = 0;
    for (uint32_t p = 0; p < c % 4; ++p) bytes += p + c % 7;
    ASSERT_EQ(r.nameBytes, bytes) << c;
  }
  EXPECT_EQ(stage.ChannelCount(), 0u);
}

}  // namespace
