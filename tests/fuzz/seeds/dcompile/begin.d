BEGIN ~FOO~ 0x40
IF WEIGHT #2 ~Global("x","GLOBAL",0)~ THEN BEGIN 0 SAY ~Hello~ [SND] ~Hallo~ = @3
  IF ~~ THEN REPLY #5 DO ~SetGlobal("x","GLOBAL",1)~ JOURNAL @4 FLAGS 64 GOTO 1
  IF ~~ THEN EXTERN ~BAR~ 2
  COPY_TRANS BAZ 3
END
IF ~~ 1 SAY #7 IF ~~ EXIT END
CHAIN2 foo e #1 = #2 == #3 END x y
APPENDI other IF ~~ t SAY #1 END END
/* comment /* nested */ */ // line
