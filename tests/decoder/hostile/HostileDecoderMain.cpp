// The test decoder: the hostile readers first, then the decoder's own.
#include "HostileReaders.h"

#include "decoder/lib/DecoderService.h"
#include "decoder/lib/PictureSignatures.h"

int main()
{
    return DecoderService::run(HostileReaders::all() + PictureSignatures::all());
}
