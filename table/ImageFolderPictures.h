// The image update folder scan's view of pictures and image values: which files are
// pictures (their header, as the picture loader reads it) and the picture name of an image
// node's value.
#pragma once

#include "database/ImageFolderHook.h"

class CImageFolderPictures : public IImageFolderHook
{
public:
    bool IsPictureFile(const std::string& path) override;
    std::string GetPictureFileName(CDataBaseNode& imageNode) override;
    void SetPictureFileName(CDataBaseNode& imageNode, const std::string& relativePath) override;
};

// The one hook the program installs.
CImageFolderPictures& ImageFolderPictures();
