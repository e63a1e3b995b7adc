;; A test plug-in module.
(module
  (memory (export "memory") 2)
  (global $top (mut i32) (i32.const 65536))
  (data (i32.const 16) "{\"id\":\"test.hungry\",\"name\":\"Hungry\",\"kind\":\"filter\"}")
  (func (export "qv_abi_version") (result i32) (i32.const 1))
  (func (export "qv_manifest") (result i64) (i64.const 223338299408))
  (func (export "qv_alloc") (param $n i32) (result i32)
    (if (i32.eq (memory.grow (i32.const 65535)) (i32.const -1)) (then (return (i32.const 0))))
    (i32.const 65536))
  (func (export "qv_filter") (param $p i32) (param $len i32) (param $w i32) (param $h i32) (param $c i32)
        (param $fmt i32) (param $j i32) (param $jl i32) (result i32)
    (i32.const 0))
  )
