#include "working_image.h"

#include <gtest/gtest.h>

namespace bowmeter {
namespace {

TEST(WorkingImage, NewImageIsEmpty) {
    const WorkingImage image;
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
}

}  // namespace
}  // namespace bowmeter
