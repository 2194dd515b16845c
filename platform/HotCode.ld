/* Gathers the code marked hot (.text.hot, as both compilers name it) into a
   block of its own before the rest of the text, and names where it starts
   and ends for platform::FetchHotCode. Added to the default script of the
   link. The code the compiler finds called only at start-up comes first, as
   the default script has it: a hot function called from main goes there. */
SECTIONS
{
  .text.hot :
  {
    PROVIDE_HIDDEN(__hot_code_start = .);
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    PROVIDE_HIDDEN(__hot_code_end = .);
  }
}
INSERT BEFORE .text;
