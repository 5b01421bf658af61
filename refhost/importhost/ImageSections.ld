/* The host image of hxza_importhost.exe: three sections that together cover host offsets up to
 * 0x1040000, placed after the program's own sections (which end far below the lowest host offset
 * used, see image/HostImage.c):
 *
 *   .hlow    zero-filled, from the image's start to host offset 0x8C0000
 *   .hslot   the page of host offset 0x8C0000, data the program initialises statically:
 *            the start-up slot at 0x8C09D0 (StaticStartupSlot.c)
 *   .hhigh   zero-filled, up to host offset 0x1040000
 *
 * Added to the default linker script (INSERT). ImageSections.S marks .hlow and .hhigh as
 * uninitialised, so they take no room in the file. */
SECTIONS
{
  . = ALIGN(__section_alignment__);
  hostImage = .;
  .hlow hostImage :
  {
    *(.hlow)
    . = __image_base__ + 0x8C0000 - hostImage;
  }
  .hslot __image_base__ + 0x8C0000 :
  {
    KEEP(*(.hslot))
  }
  . = ALIGN(__section_alignment__);
  hostImageHigh = .;
  .hhigh hostImageHigh :
  {
    *(.hhigh)
    . = __image_base__ + 0x1040000 - hostImageHigh;
  }
  hostImageEnd = .;
}
INSERT AFTER .bss;
