APPEND foo IF ~~ s SAY #1 END END
EXTEND_TOP foo 1 2 #1 IF ~~ EXIT END
EXTEND foo 3 IF ~~ EXIT END
REPLACE foo IF ~~ 0 SAY #9 END END
REPLACE_SAY foo 0 ~new~
A_S_T foo 1 ~True()~ 2 3
A_T_T foo 1 ~True()~
R_S_T foo 1 ~False()~
SET_WEIGHT foo 1 #3
R_T_T foo ~a~ ~b~
R_A_T foo ~c~ ~d~
CHAIN IF WEIGHT #1 ~t~ THEN a x ~l1~ DO ~A()~ = IF ~c~ THEN ~l2~ == b ~l3~ EXTERN c y
INTERJECT a x v == b #1 END c z
I_C_T a x v == b #1 = #2 END
