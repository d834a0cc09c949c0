// The image update folder scan's view of pictures and image values.
#include "table/ImageFolderPictures.h"

#include "database/DataBaseNode.h"
#include "platform/gfx/Image.h"
#include "table/ImageValue.h"

// Checks only the file's content as the picture loader reads it, as the header says, not its
// extension.
bool CImageFolderPictures::IsPictureFile(const std::string& path)
{
    return qv::gfx::IsImageFile(path);
}

std::string CImageFolderPictures::GetPictureFileName(CDataBaseNode& imageNode)
{
    const CImageValue* image = imageNode.GetValueAs<CImageValue>();
    // A node whose value is not a CImageValue yields an empty name instead of dereferencing null.
    return image ? image->GetPictureName() : std::string();
}

void CImageFolderPictures::SetPictureFileName(CDataBaseNode& imageNode, const std::string& relativePath)
{
    // A node holding another kind of value is left untouched.
    if (CImageValue* image = imageNode.GetValueAs<CImageValue>())
        image->SetFileNames(relativePath.c_str(), nullptr, nullptr);
}

CImageFolderPictures& ImageFolderPictures()
{
    // A function-local static, built on the first call; every later call returns the same object.
    static CImageFolderPictures pictures;
    return pictures;
}
