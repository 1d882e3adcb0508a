// The small dense network that model training and prediction build inside one statement: up to
// eight single-precision layers of fixed capacity, seeded deterministically, so equal seeds give
// equal networks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kivdb {

inline constexpr std::size_t kMaxLayerWeights = 16384;
inline constexpr std::size_t kMaxLayerValues = 128;  // outputs of a layer; values between layers
inline constexpr std::size_t kMaxLayers = 8;

enum class Activation : std::uint8_t { Identity = 0, Relu = 1, Logistic = 2, Tanh = 3 };

struct DenseLayer {
    std::array<float, kMaxLayerWeights> weights{};  // input j to output i at i * inputs + j
    std::array<float, kMaxLayerValues> biases{};
    std::uint32_t weight_count = 0;
    std::uint16_t inputs = 0;
    std::uint16_t outputs = 0;
    std::uint16_t bias_count = 0;
    Activation activation = Activation::Relu;
    bool initialised = false;
};

struct DenseNetwork {
    std::uint64_t training_steps = 0;
    std::uint64_t predictions = 0;
    std::uint64_t last_training_ns = 0;
    float learning_rate = 0.001f;
    std::uint32_t version = 0;
    std::array<DenseLayer, kMaxLayers> layers{};
    std::uint16_t input_width = 0;
    std::uint16_t output_width = 0;
    std::uint8_t layer_count = 0;
    bool trained = false;
};

// Seeds the layer's weights from `seed` (scaled by 1/sqrt(inputs), in [0, 1/sqrt(inputs))) and
// zeroes its biases. A layer asked for more than kMaxLayerWeights weights or kMaxLayerValues
// outputs stays not initialised.
void init_dense_layer(DenseLayer& layer, std::uint64_t seed);

// Writes min(outputs, 128) activated outputs into `out`; returns how many.
std::size_t dense_layer_forward(const DenseLayer& layer, std::span<const float> input,
                                std::span<float, kMaxLayerValues> out);

// The delta rule on an output layer, moving its outputs towards the targets.
void dense_layer_update(DenseLayer& layer, std::span<const float> input,
                        std::span<const float> outputs, std::span<const float> targets, float rate);

// One training step: a prediction, then the delta rule on the last layer; every hundredth step
// raises the network's version.
void model_train_step(DenseNetwork& network, std::span<const float> input,
                      std::span<const float> targets, std::uint64_t time_ns);

// Passes the input (at most 128 values) through the initialised layers and copies up to
// `out.size()` final values out; returns how many.
std::size_t model_predict(DenseNetwork& network, std::span<const float> input,
                          std::span<float> out);

// The two-layer network training and prediction use: `inputs` inputs, a ReLU hidden layer
// (2 wide below three inputs, else as wide as the input) and one logistic output, seeded with
// `seed` and `seed + 1`. A hidden layer past the weight capacity stays not initialised. The
// network is half a megabyte, so it lives on the heap, never on a session thread's stack.
std::unique_ptr<DenseNetwork> build_training_network(std::uint16_t inputs, std::uint64_t seed);

}  // namespace kivdb
