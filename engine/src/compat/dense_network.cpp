// The dense network's layers: seeding, the forward pass, the delta rule and training steps.
#include "compat/dense_network.h"

#include <algorithm>
#include <cmath>

namespace kivdb {

namespace {

// The square root of `n` by ten Newton steps in single precision, as the seeding has always
// scaled by it (a library root could differ in the last bit and change every weight).
float newton_sqrt(float n) {
    // For 16 the guesses run 8, 5, 4.1, 4.001 and so on towards 4.
    float r = n / 2.0f;
    for (int step = 0; step < 10; ++step) {
        // Reached when n is 0, where n / r would be 0 / 0 and give NaN.
        if (r == 0.0f) return 0.0f;
        r = (n / r + r) / 2.0f;
    }
    return r;
}

float activate(Activation activation, float u) {
    switch (activation) {
        case Activation::Relu:
            return u > 0.0f ? u : 0.0f;  // NaN compares false and gives 0
        case Activation::Logistic: {
            // The bound keeps the result above 0: an input of -100 counts as -20 and gives about
            // 2e-9.
            const float c = std::clamp(u, -20.0f, 20.0f);
            return 1.0f / (1.0f + std::exp(-c));
        }
        case Activation::Tanh: {
            // Without the bound both exponentials could overflow to infinity, and infinity divided
            // by infinity is NaN.
            const float c = std::clamp(u, -10.0f, 10.0f);
            const float denominator = std::exp(c) + std::exp(-c);
            return denominator == 0.0f ? 0.0f : (std::exp(c) - std::exp(-c)) / denominator;
        }
        case Activation::Identity:
            break;
    }
    return u;
}

void set_shape(DenseLayer& layer, std::uint16_t inputs, std::uint16_t outputs,
               Activation activation) {
    layer.inputs = inputs;
    layer.outputs = outputs;
    layer.activation = activation;
}

}  // namespace

void init_dense_layer(DenseLayer& layer, std::uint64_t seed) {
    // Widened before multiplying, because two 16-bit values promote to int and a large product
    // could overflow it.
    const std::size_t count = std::size_t{layer.inputs} * layer.outputs;
    // Tested before anything is written, so a refused layer keeps its earlier counts and flag. 128
    // inputs by 128 outputs is 16384 weights and just fits; 129 by 129 is 16641 and does not.
    if (count > kMaxLayerWeights || layer.outputs > kMaxLayerValues) return;
    layer.weight_count = static_cast<std::uint32_t>(count);
    layer.bias_count = layer.outputs;
    const float root = newton_sqrt(static_cast<float>(layer.inputs));
    const float scale = root == 0.0f ? 0.0f : 1.0f / root;
    std::uint64_t x = seed;
    for (std::size_t i = 0; i < count; ++i) {
        // The multiplier, the increment and the wrap at 64 bits fix the whole sequence; changing
        // any of them changes every network built from a given seed.
        x = x * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
        // The shift leaves 31 bits, so the signed value is never negative. A draw of 2^30 becomes
        // 0.5, and with four inputs the scale of 0.5 makes the weight 0.25.
        const auto drawn = static_cast<std::int32_t>(static_cast<std::uint32_t>(x >> 33));
        layer.weights[i] = static_cast<float>(drawn) * 0x1p-31f * scale;
    }
    std::fill_n(layer.biases.begin(), layer.outputs, 0.0f);
    layer.initialised = true;
}

std::size_t dense_layer_forward(const DenseLayer& layer, std::span<const float> input,
                                std::span<float, kMaxLayerValues> out) {
    const std::size_t n = std::min<std::size_t>(layer.outputs, kMaxLayerValues);
    // A shorter input acts as if padded with zeros, and values past the layer's inputs are
    // ignored.
    const std::size_t m = std::min<std::size_t>(input.size(), layer.inputs);
    for (std::size_t i = 0; i < n; ++i) {
        float u = i < layer.bias_count ? layer.biases[i] : 0.0f;
        for (std::size_t j = 0; j < m; ++j) {
            // The row stride is the layer's full input count, even when fewer values were passed
            // in.
            const std::size_t at = i * layer.inputs + j;
            if (at < layer.weight_count) u += input[j] * layer.weights[at];
        }
        out[i] = activate(layer.activation, u);
    }
    return n;
}

void dense_layer_update(DenseLayer& layer, std::span<const float> input,
                        std::span<const float> outputs, std::span<const float> targets,
                        float rate) {
    const std::size_t n = std::min(outputs.size(), targets.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float o = outputs[i];
        // The error times o * (1 - o), the slope of the logistic function, times the rate. With o
        // = 0.5, target 1 and rate 0.001 it is 0.5 * 0.25 * 0.001 = 0.000125. An output of exactly
        // 0 or 1 gives no change.
        const float delta = (1.0f - o) * ((targets[i] - o) * o) * rate;
        for (std::size_t j = 0; j < input.size(); ++j) {
            const std::size_t at = i * layer.inputs + j;
            if (j < layer.inputs && at < layer.weight_count) layer.weights[at] += input[j] * delta;
        }
        if (i < layer.bias_count) layer.biases[i] += delta;
    }
}

std::size_t model_predict(DenseNetwork& network, std::span<const float> input,
                          std::span<float> out) {
    std::array<float, kMaxLayerValues> values{};
    std::size_t width = std::min(input.size(), kMaxLayerValues);
    std::copy_n(input.begin(), width, values.begin());
    std::array<float, kMaxLayerValues> next{};
    for (std::size_t l = 0; l < network.layer_count && l < kMaxLayers; ++l) {
        const DenseLayer& layer = network.layers[l];
        // A layer that was never seeded is passed over, and the values reach the next one
        // unchanged.
        if (!layer.initialised) continue;
        width = dense_layer_forward(layer, std::span<const float>(values.data(), width), next);
        // Entries past the new width may be left from an earlier layer, so width must bound every
        // read.
        values = next;
    }
    const std::size_t copied = std::min(width, out.size());
    std::copy_n(values.begin(), copied, out.begin());
    network.predictions += 1;
    // The last width, not the number copied: it can exceed out.size(), so a caller must bound it
    // before reading, as model_train_step does.
    return width;
}

void model_train_step(DenseNetwork& network, std::span<const float> input,
                      std::span<const float> targets, std::uint64_t time_ns) {
    std::array<float, kMaxLayerValues> outputs{};
    // Goes through model_predict, so each training step also raises the prediction count.
    const std::size_t produced = std::min(model_predict(network, input, outputs), outputs.size());
    if (network.layer_count > 0) {
        std::array<float, kMaxLayerValues> hidden{};
        std::size_t width = std::min(input.size(), kMaxLayerValues);
        std::copy_n(input.begin(), width, hidden.begin());
        std::array<float, kMaxLayerValues> next{};
        // The update needs the values that entered the last layer, which the prediction does not
        // return, so the layers before it are run again. With two layers only layer 0 runs here.
        for (std::size_t l = 0; l + 1 < network.layer_count; ++l) {
            width = dense_layer_forward(network.layers[l],
                                        std::span<const float>(hidden.data(), width), next);
            hidden = next;
        }
        dense_layer_update(
            network.layers[network.layer_count - 1], std::span<const float>(hidden.data(), width),
            std::span<const float>(outputs.data(), produced), targets, network.learning_rate);
    }
    network.training_steps += 1;
    network.trained = true;
    network.last_training_ns = time_ns;
    // Tested after the increment, so the version first rises on step 100.
    if (network.training_steps % 100 == 0) network.version += 1;
}

std::unique_ptr<DenseNetwork> build_training_network(std::uint16_t inputs, std::uint64_t seed) {
    auto made = std::make_unique<DenseNetwork>();
    DenseNetwork& network = *made;
    const std::uint16_t hidden = inputs < 3 ? 2 : inputs;
    set_shape(network.layers[0], inputs, hidden, Activation::Relu);
    set_shape(network.layers[1], hidden, 1, Activation::Logistic);
    // The shapes must be set first, since seeding takes its sizes from them. The second seed
    // differs so that the layers do not draw the same sequence.
    init_dense_layer(network.layers[0], seed);
    init_dense_layer(network.layers[1], seed + 1);
    network.layer_count = 2;
    network.input_width = inputs;
    network.output_width = 1;
    return made;
}

}  // namespace kivdb
