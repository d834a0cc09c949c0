// Every cursor shape is a built-in picture with its hot spot inside it.
#include "desktop/CursorId.h"
#include "platform/gfx/Image.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

TEST(CursorResources, EveryCursorIsAPictureWithItsHotSpotInside)
{
    for (int id : kCursorIds)
    {
        SCursorPicture cursor;
        ASSERT_TRUE(FindCursorPicture(id, cursor)) << id;
        auto image = qv::gfx::DecodeImageFromMemory(cursor.png, cursor.size);
        ASSERT_TRUE(image) << id;
        EXPECT_LT(cursor.hotX, image->width) << id;
        EXPECT_LT(cursor.hotY, image->height) << id;
        // Something is drawn: not every pixel is transparent.
        bool drawn = false;
        for (size_t i = 3; i < image->bgra.size() && !drawn; i += 4)
            drawn = image->bgra[i] != 0;
        EXPECT_TRUE(drawn) << id;
    }
}
