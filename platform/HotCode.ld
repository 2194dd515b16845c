/* Gathers the code marked hot (.text.hot, as both compilers name it) into a
   block of its own before the rest of the text, and names where it starts
   and ends for platform::FetchHotCode. Added to the default script of the
   link. */
SECTIONS
{
  .text.hot :
  {
    PROVIDE_HIDDEN(__hot_code_start = .);
    *(.text.hot .text.hot.*)
    PROVIDE_HIDDEN(__hot_code_end = .);
  }
}
INSERT BEFORE .text;
