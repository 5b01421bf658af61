/* The zero-filled parts of the host image (ImageSections.ld gives them their size): "b" makes
 * them uninitialised data, which takes no room in the program's file. */
    .section .hlow,"bw"
    .section .hhigh,"bw"
