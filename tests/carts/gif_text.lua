-- a still picture with text, for the README picture's maker against the player's own capture:
-- with the parameter "save" the cart saves its gif on frame 40 and ends the run
t=0
function _update()
 t+=1
 if stat(6)=="save" and t==40 then
  extcmd("video")
  extcmd("shutdown")
 end
end

function _draw()
 cls(1)
 rectfill(8,8,40,20,8)
 print("score 1234",40,60,7)
 print("level 2",46,70,10)
end
