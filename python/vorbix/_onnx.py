"""An ENN model as one ONNX graph, and back: vorbix.to_onnx and vorbix.from_onnx.

The graph (float32 tensors, opset 13): one input per input column, named by the column, of
shape (N, 1), joined by Concat; input scaling Add(offset) then Mul(scale); the hidden layer
MatMul, Add(bias), with the quadratic term Mul(ReduceSum(Mul(x, x)), hidquad) when present,
Sigmoid; the output layer likewise with the direct weights as a second MatMul; output scaling
Mul(1 / scale) then Add(-offset); one output per output column, named by the column.
"""

import numpy as np

_OPSET = 13


def _unique_names(names, taken):
    out = []
    for name in names:
        candidate = name or "column"
        n = 2
        while candidate in taken:
            candidate = f"{name}_{n}"
            n += 1
        taken.add(candidate)
        out.append(candidate)
    return out


def to_onnx(model, path):
    """Writes the model's whole evaluation as one ONNX graph to path (float32 tensors; inputs
    and outputs named by the column names)."""
    import onnx
    from onnx import TensorProto, helper, numpy_helper

    a = model.to_arrays()
    nin, nout = model.n_inputs, model.n_outputs
    nodes = []
    inits = []

    def const(name, value):
        inits.append(numpy_helper.from_array(np.asarray(value, dtype=np.float32), name))
        return name

    def node(op, inputs, output, **attrs):
        nodes.append(helper.make_node(op, inputs, [output], name=output, **attrs))
        return output

    taken = set()
    in_names = _unique_names(model.input_names, taken)
    out_names = _unique_names(model.output_names, taken)
    graph_inputs = [
        helper.make_tensor_value_info(n, TensorProto.FLOAT, ["N", 1]) for n in in_names
    ]
    if nin > 1:
        x = node("Concat", in_names, "inputs", axis=1)
    elif nin == 1:
        x = node("Identity", in_names, "inputs")
    else:
        raise ValueError("a model without inputs has no ONNX form (the graph needs an input)")
    x = node("Add", [x, const("input_offset", a["input_offset"].reshape(1, nin))], "offset_inputs")
    x = node("Mul", [x, const("input_scale", a["input_scale"].reshape(1, nin))], "scaled_inputs")
    quad = a["hidquad"] is not None or a["outquad"] is not None
    if quad:
        sq = node("Mul", [x, x], "squared_inputs")
        axes = "sum_axes"
        inits.append(numpy_helper.from_array(np.array([1], dtype=np.int64), axes))
        nodes.append(
            helper.make_node(
                "ReduceSum", [sq, axes], ["sum_of_squares"], name="sum_of_squares", keepdims=1
            )
        )
    h = node("MatMul", [x, const("w_ih_t", a["w_ih"].T)], "hidden_dot")
    h = node("Add", [h, const("hidbias", a["hidbias"].reshape(1, -1))], "hidden_net")
    if a["hidquad"] is not None:
        q = node("Mul", ["sum_of_squares", const("hidquad", a["hidquad"].reshape(1, -1))],
                 "hidden_quad")
        h = node("Add", [h, q], "hidden_net_quad")
    h = node("Sigmoid", [h], "hidden")
    o = node("MatMul", [h, const("w_ho_t", a["w_ho"].T)], "output_dot")
    if a["w_io"] is not None:
        d = node("MatMul", [x, const("w_io_t", a["w_io"].T)], "direct_dot")
        o = node("Add", [o, d], "output_dot_direct")
    o = node("Add", [o, const("outbias", a["outbias"].reshape(1, -1))], "output_net")
    if a["outquad"] is not None:
        q = node("Mul", ["sum_of_squares", const("outquad", a["outquad"].reshape(1, -1))],
                 "output_quad")
        o = node("Add", [o, q], "output_net_quad")
    o = node("Sigmoid", [o], "network_outputs")
    reciprocal = (1.0 / a["output_scale"].astype(np.float64)).astype(np.float32)
    o = node("Mul", [o, const("output_reciprocal_scale", reciprocal.reshape(1, -1))],
             "divided_outputs")
    o = node("Add", [o, const("output_negative_offset", -a["output_offset"].reshape(1, -1))],
             "outputs")
    if nout == 1:
        nodes.append(helper.make_node("Identity", [o], [out_names[0]], name=out_names[0]))
    else:
        split = "split_sizes"
        inits.append(numpy_helper.from_array(np.ones(nout, dtype=np.int64), split))
        nodes.append(helper.make_node("Split", [o, split], out_names, name="split_outputs",
                                      axis=1))
    graph_outputs = [
        helper.make_tensor_value_info(n, TensorProto.FLOAT, ["N", 1]) for n in out_names
    ]
    title = next((t for t in model.titles if t), "vorbix model")
    graph = helper.make_graph(nodes, title, graph_inputs, graph_outputs, inits)
    onnx_model = helper.make_model(
        graph,
        producer_name="vorbix",
        opset_imports=[helper.make_opsetid("", _OPSET)],
    )
    onnx_model.ir_version = 8
    onnx.checker.check_model(onnx_model)
    onnx.save(onnx_model, str(path))


class _Graph:
    """The nodes of a graph by the tensor they make, and its constants."""

    def __init__(self, graph):
        from onnx import numpy_helper

        self.constants = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
        self.producer = {}
        for n in graph.node:
            if n.op_type == "Constant":
                from onnx import helper

                value = next(a for a in n.attribute if a.name == "value")
                self.constants[n.output[0]] = numpy_helper.to_array(helper.get_attribute_value(value))
                continue
            for out in n.output:
                self.producer[out] = n
        self.inputs = [i.name for i in graph.input if i.name not in self.constants]

    def refuse(self, n, why):
        raise ValueError(f"ONNX node {n.name or n.output[0]!r} ({n.op_type}) does not fit: {why}")

    def const(self, name):
        return self.constants.get(name)

    def node(self, name):
        return self.producer.get(name)


def _terms(g, name):
    """The terms of a sum: an Add tree flattened into (tensor name, its node; None for a
    constant or a graph input)."""
    n = g.node(name)
    if n is not None and n.op_type == "Add":
        out = []
        for operand in n.input:
            out += [(operand, None)] if g.const(operand) is not None else _terms(g, operand)
        return out
    return [(name, n)]


def _weights(g, n, source):
    """(source tensor, weights (out, in)) of a MatMul or Gemm node, and a Gemm's bias."""
    if n.op_type == "MatMul":
        w = g.const(n.input[1])
        if w is None or w.ndim != 2:
            g.refuse(n, "its second operand must be a 2-D constant")
        return n.input[0], w.T, None
    attrs = {a.name: a for a in n.attribute}
    from onnx import helper

    get = {k: helper.get_attribute_value(v) for k, v in attrs.items()}
    if get.get("alpha", 1.0) != 1.0 or get.get("beta", 1.0) != 1.0 or get.get("transA", 0):
        g.refuse(n, "only alpha = beta = 1 without transA is a plain layer")
    w = g.const(n.input[1])
    if w is None or w.ndim != 2:
        g.refuse(n, "its second operand must be a 2-D constant")
    w = w if get.get("transB", 0) else w.T
    bias = g.const(n.input[2]) if len(n.input) > 2 and n.input[2] else None
    if len(n.input) > 2 and n.input[2] and bias is None:
        g.refuse(n, "its bias must be a constant")
    return n.input[0], w, bias


def _layer(g, name, what):
    """A Sigmoid layer: (its input sum's terms as weights by source, bias, quadratic)."""
    n = g.node(name)
    if n is None or n.op_type != "Sigmoid":
        if n is None:
            raise ValueError(f"the {what} layer must end in a Sigmoid node; {name!r} is no node")
        g.refuse(n, f"the {what} layer must end in a Sigmoid")
    weights = []
    bias = None
    quad = None
    for tensor, node in _terms(g, n.input[0]):
        if node is None:
            c = g.const(tensor)
            if c is None:
                raise ValueError(f"the {what} layer adds {tensor!r}, which is no constant")
            bias = c.reshape(-1) if bias is None else bias + c.reshape(-1)
            continue
        if node.op_type in ("MatMul", "Gemm"):
            source, w, b = _weights(g, node, tensor)
            weights.append((source, w))
            if b is not None:
                bias = b.reshape(-1) if bias is None else bias + b.reshape(-1)
        elif node.op_type == "Mul":
            c0, c1 = g.const(node.input[0]), g.const(node.input[1])
            other = node.input[1] if c0 is not None else node.input[0]
            c = c0 if c0 is not None else c1
            r = g.node(other)
            if c is None or r is None or r.op_type != "ReduceSum":
                g.refuse(node, "a product in a layer's sum must be a sum of squares times a constant")
            quad = (c.reshape(-1), r)
        else:
            g.refuse(node, "a layer's sum takes MatMul, Gemm, Add and a quadratic Mul only")
    return weights, bias, quad


def from_onnx(path, **texts):
    """A vorbix.Model from an ONNX graph of the shape to_onnx writes (MatMul or Gemm, Add,
    Sigmoid, Mul; inputs and outputs named by the columns). Any other node is refused with
    ValueError naming it. Names not given as keyword arguments come from the graph's inputs
    and outputs when they fit the file's limits."""
    import onnx

    model = onnx.load(str(path))
    try:
        arrays = _read_graph(model)
    except (IndexError, KeyError, StopIteration, AttributeError, TypeError,
            RecursionError) as error:
        # A node without the operands its kind needs, or a graph that loops.
        raise ValueError(f"the ONNX graph is not of the shape from_onnx reads: {error!r}") from error
    arrays, names = arrays
    for key, value in names.items():
        texts.setdefault(key, value)
    from vorbix._model import Model

    return Model.from_arrays(**arrays, **texts)


def _read_graph(model):
    """(the write_enn arrays, the column names that fit) of a loaded ONNX model."""
    g = _Graph(model.graph)
    outputs = [o.name for o in model.graph.output]
    if not outputs:
        raise ValueError("the ONNX graph has no outputs")
    # Back from the outputs to the network outputs: Identity or Split, then Add(-offset) and
    # Mul(1 / scale), each optional.
    first = g.node(outputs[0])
    if first is None:
        raise ValueError(f"the ONNX output {outputs[0]!r} comes from no node")
    if first.op_type in ("Identity", "Split"):
        if first.op_type == "Split" and list(first.output) != outputs:
            g.refuse(first, "its outputs must be the graph's outputs in order")
        if first.op_type == "Identity" and len(outputs) != 1:
            g.refuse(first, "several outputs must come from one Split")
        current = first.input[0]
    else:
        if len(outputs) != 1:
            raise ValueError("several ONNX outputs must come from one Split node")
        current = outputs[0]
    nout = None
    out_offset = None
    out_recip = None
    n = g.node(current)
    if n is not None and n.op_type == "Add":
        c = g.const(n.input[1]) if g.const(n.input[1]) is not None else g.const(n.input[0])
        if c is None:
            g.refuse(n, "output scaling adds a constant")
        out_offset = -c.reshape(-1).astype(np.float64)
        current = n.input[0] if g.const(n.input[1]) is not None else n.input[1]
        n = g.node(current)
    if n is not None and n.op_type == "Mul":
        c = g.const(n.input[1]) if g.const(n.input[1]) is not None else g.const(n.input[0])
        if c is None:
            g.refuse(n, "output scaling multiplies by a constant")
        out_recip = c.reshape(-1).astype(np.float64)
        current = n.input[0] if g.const(n.input[1]) is not None else n.input[1]
    out_weights, outbias, outquad = _layer(g, current, "output")
    hidden_name = None
    w_ho = None
    w_io = None
    for source, w in out_weights:
        s = g.node(source)
        if s is not None and s.op_type == "Sigmoid":
            if w_ho is not None:
                raise ValueError("the output layer takes two hidden layers")
            hidden_name, w_ho = source, w
        elif w_io is None:
            direct_source, w_io = source, w
    if w_ho is not None and len(out_weights) > 2:
        raise ValueError("the output layer takes more than hidden units and direct weights")
    if w_ho is None:
        # A hidden layer that ends in another node: name it.
        for source, _ in out_weights:
            s = g.node(source)
            if s is not None and s.op_type not in ("Mul", "Add", "Concat", "Identity"):
                g.refuse(s, "the hidden layer must end in a Sigmoid")
        raise ValueError("the output layer takes no Sigmoid hidden layer")
    hid_weights, hidbias, hidquad = _layer(g, hidden_name, "hidden")
    if len(hid_weights) != 1:
        raise ValueError("the hidden layer must take exactly one MatMul or Gemm of the inputs")
    scaled_name, w_ih = hid_weights[0]
    if w_io is not None and direct_source != scaled_name:
        raise ValueError("the direct weights must take the same scaled inputs as the hidden layer")
    nhid, nin = w_ih.shape
    nout = w_ho.shape[0]
    # Input scaling: Mul(scale) over Add(offset), each optional, over Concat or one input.
    in_scale = np.ones(nin)
    in_offset = np.zeros(nin)
    current = scaled_name
    n = g.node(current)
    if n is not None and n.op_type == "Mul" and (g.const(n.input[1]) is not None or g.const(n.input[0]) is not None):
        c = g.const(n.input[1]) if g.const(n.input[1]) is not None else g.const(n.input[0])
        in_scale = np.broadcast_to(c.reshape(-1), (nin,)).astype(np.float64)
        current = n.input[0] if g.const(n.input[1]) is not None else n.input[1]
        n = g.node(current)
    if n is not None and n.op_type == "Add":
        c = g.const(n.input[1]) if g.const(n.input[1]) is not None else g.const(n.input[0])
        if c is None:
            g.refuse(n, "input scaling adds a constant")
        in_offset = np.broadcast_to(c.reshape(-1), (nin,)).astype(np.float64)
        current = n.input[0] if g.const(n.input[1]) is not None else n.input[1]
        n = g.node(current)
    if n is not None and n.op_type in ("Concat", "Identity"):
        input_names = list(n.input)
    elif n is None and current in g.inputs:
        input_names = [current] if nin == 1 else None
    else:
        if n is None:
            raise ValueError(f"the inputs come from {current!r}, which is neither a graph input nor a node")
        g.refuse(n, "the inputs must be graph inputs joined by Concat")
    for q in (hidquad, outquad):
        if q is not None:
            sq = g.node(q[1].input[0])
            if sq is None or sq.op_type != "Mul" or list(sq.input) != [scaled_name, scaled_name]:
                g.refuse(q[1], "the quadratic term sums the squares of the scaled inputs")
    arrays = dict(
        w_ih=w_ih,
        hidbias=hidbias if hidbias is not None else np.zeros(nhid),
        w_ho=w_ho,
        outbias=outbias if outbias is not None else np.zeros(nout),
        w_io=w_io,
        hidquad=None if hidquad is None else hidquad[0],
        outquad=None if outquad is None else outquad[0],
        input_scale=in_scale,
        input_offset=in_offset,
        output_scale=np.ones(nout) if out_recip is None else 1.0 / np.broadcast_to(out_recip, (nout,)),
        output_offset=np.zeros(nout) if out_offset is None else np.broadcast_to(out_offset, (nout,)),
    )

    def fitting(names, limit):
        if names is None or any(not n or len(n) > limit or any(ord(c) <= 32 for c in n) for n in names):
            return None
        try:
            for n in names:
                n.encode("cp1252")
        except UnicodeEncodeError:
            return None
        return names

    names = {}
    if input_names is not None and len(input_names) == nin:
        names["input_names"] = fitting(input_names, 8)
    if len(outputs) == nout:
        names["output_names"] = fitting(outputs, 8)
    return arrays, names
