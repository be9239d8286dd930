// The built-in scenario and the format's help text.
#include <scenario/Scenario.h>

namespace demo {

// The declaration in Scenario.h gives this constant external linkage; without the include, a const
// pointer at namespace scope would be local to this source. The text starts right after the
// opening parenthesis, so no blank line precedes the usage, and it must not contain a closing
// parenthesis followed by a double quote, which would end the raw string. The limits are written
// out by hand: 20 bad lines, 256 MiB and 8 cache names repeat kMaxReadErrors, kMaxScenarioBytes
// and kCachePoolSize, so a change to one of those needs a change here.
const char* const kFormatHelp = R"(usage: varnok-demo [--summary] [FILE | -]   or   varnok-demo --help | --scenario

Plays a picking session against libvarnok: without FILE the built-in one, with FILE the scenario
in that file, with - the one on standard input. --scenario prints the built-in scenario.
--summary prints, for each pick, the count of each verdict instead of a row per object.

A scenario has one command per line, in UTF-8. Words are separated by blanks; a word in double
quotes may hold blanks and the escapes \" and \\; # starts a comment. Names may not be empty,
and every name must be declared on an earlier line. The whole file is read and checked before
anything is played: every bad line is reported (up to 20), and the demo stops with status 2.
A file over 256 MiB, and a binary file (a NUL byte anywhere), are refused with status 2 as soon
as reading meets them, and nothing is played; so is a file with no command (empty, or only
comments and blank lines).

  say TEXT...                 print a heading
  checking LEVEL              the checking level, 0..9 (0: off; from 1 every switch-on validates)
  class NAME NUMBER PARENT... an object class (0..65535), under its PARENTs (none: a root)
  part NAME                   start a part: the objects below go into it
  object NAME CLASS [COUNT]   an object of CLASS named PART.NAME (COUNT of them: PART.NAME1...)
  assembly NAME               start an assembly: the occurrences below go into it
  occurrence NAME OF          OF a part: an occurrence of each of its objects, named NAME.OBJECT;
                              OF an object: one occurrence, NAME; none: one without prototype
  element ID CLASS...         an object-class element that takes objects of those classes
  group ID MEMBER...          a group of elements and groups, named by id
  expression ID TEXT          an element that combines elements by id with & (and), | (or),
                              ! (not) and ( ); TEXT is the rest of the line, and its ids need
                              not be declared (validate names those that are missing)
  item ID TEXT                an inner item of a panel, shown as TEXT
  leaf ID TEXT ELEMENT        a leaf that stands for ELEMENT (a group stands for its members)
  child PARENT ITEM...        the items become children of PARENT
  enable ITEM...              switch items on
  disable ITEM... | *         switch items off; * switches every item off
  enabled [ITEM...]           the enabled items become exactly these
  pick OBJECT...              would the enabled items let a click on the object through, and why
  box                         a box selection over every object of the model, through the pick
                              view: how many objects got each verdict, and the time per object
  lookup ELEMENT...           the enabled item that stands for each element
  validate                    check the enabled items (the result does not depend on checking)
  panel ITEM...               the panel under each item, with its switches' states
  dump                        the library's whole state
  cache NAME...               register a function that clears the NAME cache (at most 8 names)
  clear-caches                run every registered cache-clearing function

Example:

  class body 100
  class solid_body 101 body
  part bracket
  object block solid_body
  element SolidBody solid_body
  leaf solid "Solid bodies" SolidBody
  pick bracket.block
)";

// This text obeys the same rules as a scenario file, so a new line may name only what earlier
// lines declare. The bracket has 1 + 1 + 6 + 2 + 12 + 4 + 3 + 1 + 4 + 1 = 35 objects; left and
// right add 35 occurrences each and ghost one, 106 in all for the box. Counts shape names: face
// with 6 gives bracket.face1 to bracket.face6, while block without a count is plain bracket.block,
// so adding or dropping a count breaks the picks that use the name. The repeated leaf id solid and
// the repeated cache name are deliberate cases, not slips to tidy away.
const char* const kDefaultScenario = R"(# The built-in scenario of varnok-demo: a bracket, a hinge assembly made of two
# brackets, a selection-filter panel and a sketch panel that shares some of its
# switches, and a short picking session.

say The model: a class tree, a part and an assembly
checking 0
class body 100
class solid_body 101 body
class sheet_body 102 body
class face 200
class planar_face 201 face
class cylindrical_face 202 face
class edge 300
class linear_edge 301 edge
class circular_edge 302 edge
class datum 400
class datum_plane 401 datum
class datum_point 402 datum
class sketch_curve 500
class note 600                      # annotations: no element takes them

part bracket
object block solid_body
object skin sheet_body
object face planar_face 6
object bore cylindrical_face 2
object edge linear_edge 12
object arc circular_edge 4
object plane datum_plane 3
object origin datum_point
object curve sketch_curve 4
object label note

assembly hinge
occurrence left bracket
occurrence right bracket
occurrence ghost none               # its prototype was deleted

say Filter elements: one per type, and groups
element SolidBody solid_body
element SheetBody sheet_body
element PlanarFace planar_face
element CylindricalFace cylindrical_face
element LinearEdge linear_edge
element CircularEdge circular_edge
element DatumPlane datum_plane
element DatumPoint datum_point
element SketchCurve sketch_curve
group AllBodies SolidBody SheetBody
group AllFaces PlanarFace CylindricalFace
group AllEdges LinearEdge CircularEdge
group AllGeometry AllBodies AllFaces AllEdges
group AllDatums DatumPlane DatumPoint

say Filter items: the selection filter and the sketch panel
item filter "Selection filter"
item bodies "Bodies"
item faces "Faces"
item edges "Edges"
item datums "Datums"
leaf solid "Solid bodies" SolidBody
leaf sheet "Sheet bodies" SheetBody
leaf planar "Planar faces" PlanarFace
leaf cylindrical "Cylindrical faces" CylindricalFace
leaf linear "Linear edges" LinearEdge
leaf circular "Circular edges" CircularEdge
leaf plane "Datum planes" DatumPlane
leaf point "Datum points" DatumPoint
leaf curve "Sketch curves" SketchCurve
child filter bodies faces edges datums curve
child bodies solid sheet
child faces planar cylindrical
child edges linear circular
child datums plane point
item sketch "Sketch snap"
leaf geometry "Any geometry" AllGeometry
child sketch curve point linear geometry

say The panels as the session starts
enabled filter bodies faces datums solid sheet planar cylindrical plane curve
panel filter sketch

say Picking prototypes and occurrences
pick bracket.block bracket.face1 left.bore2 right.edge3 bracket.origin left.label ghost

say Switching items on and off
enable edges linear circular
pick right.edge3 left.arc1
disable planar
pick bracket.face1 right.face1 left.bore1
lookup SolidBody PlanarFace CylindricalFace
panel faces

say Two switches for the same elements, with checking on
checking 1
enable geometry
pick bracket.block right.face2
disable geometry
validate
enable sketch
disable sketch

say Changing panels: the sketch panel alone
enabled sketch curve point linear
panel sketch
pick bracket.curve2 right.origin left.edge7 bracket.block
box

say A filter a user writes: faces that are not planar
expression CurvedFaces AllFaces & !PlanarFace
leaf curved "Curved faces" CurvedFaces
child faces curved
pick bracket.face1 left.bore2

say A second leaf under a taken id, with checking on
leaf solid "Solid bodies, again" SolidBody

say Clearing the represented-in-part caches
cache tessellation edge-display
cache tessellation
clear-caches

say The library's state
checking 0
dump
)";

}  // namespace demo
