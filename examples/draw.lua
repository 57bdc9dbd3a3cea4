-- drawing and print: the 16 colours, shapes and text
-- no input: it draws a moving picture until stopped
function _init()
 t=0
 -- printh writes to standard output (the terminal that started mirl6)
 printh("draw example: started")
end

function _update()
 t+=1
end

function _draw()
 cls(1)
 -- every colour, with its number printed on it
 for c=0,15 do
  local x,y=4+(c%8)*15,4+flr(c/8)*15
  rectfill(x,y,x+12,y+12,c)
  print(c,x+3,y+4,c==7 and 0 or 7)
 end
 -- outlines and filled shapes, moved by time
 circfill(32+sin(t/120)*20,60,8,9)
 circ(96,60,10+sin(t/60)*4,12)
 line(0,84,127,84+sin(t/90)*12,11)
 rect(58,48,70,72,14)
 ovalfill(78,92,120,104,10)
 -- a wave of pixels
 for x=0,127,2 do
  pset(x,108+sin(x/64+t/40)*4,7)
 end
 -- print(text, x, y, colour); the cursor moves on when x and y are left out
 print("hello from mirl-6",4,118,7)
 print(t,108,118,6)
end
