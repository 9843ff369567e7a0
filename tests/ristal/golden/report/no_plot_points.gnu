set nolabel                                       
set title  "EXPDEC  "
set xlabel "t"                                    
set grid                                          
set zeroaxis                                      
set ylabel   "y1"                                 
# Set 1: no model curve, the run has no plot points.
 plot "ristal.D1" title  "Data"  with points lt 9 pt 3
