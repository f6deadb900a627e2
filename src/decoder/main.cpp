// kova-decoder: reads the pictures the other programs do not read themselves,
// confined, one picture a start. See DecoderService.
#include "decoder/lib/DecoderService.h"
#include "decoder/lib/PictureSignatures.h"

int main()
{
    return DecoderService::run(PictureSignatures::all());
}
