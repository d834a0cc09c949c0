// What the image folder scan needs of picture files and image values, which belong to the
// picture library and the image value; they plug themselves in here. Without a hook the
// scan does nothing.
#pragma once

#include <string>

class CDataBaseNode;

class IImageFolderHook
{
public:
    virtual ~IImageFolderHook() = default;
    // Whether the file's content is a picture the program can load.
    virtual bool IsPictureFile(const std::string& path) = 0;
    // The picture file name of an image node's value ("" when none).
    virtual std::string GetPictureFileName(CDataBaseNode& imageNode) = 0;
    // Sets an image node's picture file name (relative to the campaign folder).
    virtual void SetPictureFileName(CDataBaseNode& imageNode, const std::string& relativePath) = 0;
};

IImageFolderHook* ImageFolderHook();
void SetImageFolderHook(IImageFolderHook* hook);
