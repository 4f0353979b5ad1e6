// The language reference the compiler prints for -d.
#include "gscompiler/ScriptCompiler.h"

namespace GSCompiler {

// The text is printed as is. Being a raw string literal, its escape examples such as \n and \"
// stay literal. A line holding the two characters )" would end the literal early.
const char* const kLanguageReference = R"(ZevaViruri language reference

1. Introduction

ZevaViruri is a small class-based language for scripting simulator content.
A source file (.gs, or its scrambled form .gse) holds include lines and class
declarations. The compiler turns one source file and everything it includes
into a compiled library (.gsl) named after the source.

2. The language

2.1 Comments
  /* ... */ is a block comment; block comments do not nest.
  // starts a comment that runs to the end of the line.

2.2 Keywords
  break case continue default else for goto if null return switch while
  and or true false void bool int float string object class include define
  static public final thread native game size isclass copy new me cast wait on
  Keywords are case-sensitive: Include or True are ordinary names.

2.3 Identifiers
  A letter or underscore followed by letters, digits and underscores (ASCII).
  Names are case-sensitive.

2.4 Constants
  123        decimal integer (values above 2147483647 become 2147483647)
  0x1F       hexadecimal integer (same limit)
  1.5  .5  2.  1.5f   floating point numbers (single precision)
  'a'        character: the value of its first character as a signed byte
  "text"     string; escapes \n \t \r \a \b \f \v \0 and \ before any other
             character stand for that character (\\ \" \')
  true false boolean constants
  Note: 1e5 is the number 1 followed by the name e5.

2.5 Types
  void bool int float string object, a class name, and arrays of each written
  with [] after the type (int[] scores;). Arrays are created with new:
  new int[10], new Train[4]. The literal null fits strings, objects and arrays.

2.6 Operators, from the tightest binding
  postfix      f(a)  a[i]  a[i,j] (range)  a.b  a++  a--  a.size()
               a.isclass(Name)  a.copy(b)
  unary        !  ~  ++a  --a  +a  -a  (int)x  cast<Name>x
  multiply     *  /  %
  add          +  -   (+ also joins strings)
  shift        <<  >>
  compare      <  <=  >  >=
  equality     ==  !=
  bitwise      &  then  ^  then  |
  logical      and  then  or   (&& and || do not exist)
  assignment   =  (right to left; there are no compound assignments)
  sequence     ,

2.7 Classes and functions
  include "other.gs"

  class Engine isclass Machine, Sound
  {
    public int speed = 0;
    define int LIMIT = 120;
    public void Run(int target) { speed = target; }
    native int Query(string name);
  };

  Specifiers: public native static final thread game define. A class may
  extend several classes (isclass followed by their names); a class may not
  appear twice among the ancestors of another. static classes are used by
  name and cannot be extended; final classes cannot be extended; final
  functions cannot be overridden. A define member is a named constant.
  Inside a function, inherited(arguments) calls the version of the same
  function (same name and parameters) that it overrides in an ancestor.

2.8 Statements
  { ... }  declarations  expression;  if (c) s [else s]  while (c) s
  for (init; cond; step) s  switch (v) { case 1: ... default: ... }
  break;  continue;  return [value];  goto label;  label: s
  wait() { on "Major", "Minor", msg: s ... }  waits for messages in a thread
  function; each on clause names a message and may store it in a variable.
  else belongs to the nearest if.

2.9 Grammar in short
  program      := include* class+
  class        := specifiers? class Name (isclass Name, ...)? { member* } ;
  member       := specifiers? (function | prototype | variables)
  function     := type Name ( parameters ) { statement* }
  prototype    := type Name ( parameters ) ;
  variables    := type name (= constant-expression)?, ... ;

3. The compiler

  VelmarUtil compile [-s] [-bLOG] [-pDIR] [-iDIR] source.gs
    -s      do not echo the build log to the console
    -bLOG   append the build log to the file LOG
    -pDIR/  write the library into DIR (end it with a separator)
    -iDIR   search DIR for included files too
    -d      print this text
  A value may follow its letter directly (-pout/) or come as the next
  argument (-p out/).
  Includes are searched in the folder of the source, then in each -i folder
  in order; a missing .gs is also looked for as a scrambled .gse. Every
  message reads "file(line) : text"; after errors the log ends with
  "Build Failed..." and the command fails.

4. A worked example: two classes talking through messages

  // signal.gs
  class Signal
  {
    public void SetRed(bool red) { PostMessage(me, "Signal", "Changed", 0.0); }
    public thread void Watch(void)
    {
      wait() {
        on "Signal", "Changed": { Report(); continue; }
      }
    }
    void Report(void) { }
  };

  // driver.gs
  include "signal.gs"
  class Driver
  {
    Signal ahead;
    public void Approach(void) { ahead.SetRed(true); }
  };

  Compile driver.gs: the include is read from the same folder, Signal's
  declarations are checked first, and the library driver.gsl records which
  version of signal.gs it was compiled against.)";

}  // namespace GSCompiler
